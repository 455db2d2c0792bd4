// PNG images for the drawn skin: a small writer (palette, RGB or RGBA, whichever is smallest) and a reader for logos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pymbuild {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
};

// The image as a PNG: a palette when it has at most 256 colours, else RGB when it is opaque, else RGBA; of the row
// filters the one that packs smallest. The same pixels give the same bytes on every machine.
std::vector<uint8_t> EncodePng(const RgbaImage& image);

// Reads a PNG of any colour type and bit depth, interlaced or not, into RGBA (16-bit channels keep their high
// byte; tRNS honoured). False with the reason otherwise.
bool DecodePng(std::string_view bytes, RgbaImage& image, std::string& problem);

}  // namespace pymbuild
