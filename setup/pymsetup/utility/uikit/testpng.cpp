// The tests' PNG writer: signature, IHDR, one IDAT compressed with zlib, IEND, each chunk with its CRC.
#include "testpng.h"

#include <zlib.h>

namespace pym::uikit::test {

namespace {

// Builds small PNG files in memory from 0xAARRGGBB pixels. The picture helpers fill a row-by-row
// pixel array and pass it to MakePng, which lays out the scanlines, deflates them and wraps
// header, data and end mark as chunks. Each chunk gets its big-endian length and checksum on the
// way.
void PutBe32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// `type` must have four characters. The length counts the data alone, while the CRC covers type
// and data together, which is why `body` is joined first.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBe32(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

}  // namespace

// `argb` must hold width * height pixels, top row first; its size is not checked.
std::string MakePng(int width, int height, const std::vector<uint32_t>& argb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[static_cast<size_t>(y) * width + x];
            // PNG stores red, green, blue, alpha, so 0x80112233 becomes 11 22 33 80.
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>(p >> 24);
        }
    }
    // The worst-case size goes in as the room available; compress sets `size` to the bytes used,
    // and the resize cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);

    std::string header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    // The explicit length is needed because the string contains zero bytes, which would otherwise
    // end it.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

std::string SolidPng(int width, int height, uint32_t argb) {
    return MakePng(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
}

// Halves round down, so an odd middle row or column goes to the bottom or right: at width 5,
// columns 0 and 1 are left and 2 to 4 right.
std::string QuadrantPng(int width, int height, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                y < height / 2 ? (x < width / 2 ? tl : tr) : (x < width / 2 ? bl : br);
    return MakePng(width, height, pixels);
}

std::string AlphaGradientPng(int width, int height, uint32_t rgb) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha runs from 0 in the first column to 255 in the last; width 5 gives 0, 63, 127,
            // 191, 255. A single column is opaque, which also avoids dividing by zero.
            const uint32_t alpha = width > 1 ? static_cast<uint32_t>(255 * x / (width - 1)) : 255;
            pixels[static_cast<size_t>(y) * width + x] = (alpha << 24) | (rgb & 0xFFFFFF);
        }
    return MakePng(width, height, pixels);
}

}  // namespace pym::uikit::test
