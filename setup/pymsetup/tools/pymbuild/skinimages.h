// The skin images the builder draws from the manifest's look: views, buttons, check boxes, bars, the mark tile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pngcodec.h"

namespace pymbuild {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// "#RRGGBB" (either letter case); none for any other form.
std::optional<Rgb> ParseColour(const std::string& text);

// The colours and the logo the drawn images take; the defaults are the product's blue look.
struct Look {
    Rgb accent{0x3A, 0x78, 0xFF};   // buttons, check boxes, the progress bar: the ramp's start
    Rgb accent2{0x70, 0x56, 0xFA};  // ... and its end
    std::vector<Rgb> hero{{0x28, 0x6E, 0xFF}, {0x68, 0x54, 0xF5}, {0x96, 0x5C, 0xF0}};  // the views' coloured band
    Rgb background{0xFF, 0xFF, 0xFF};                                                   // the views' body
    std::optional<std::filesystem::path> logo;  // a PNG in the mark tile; none: the drawn emblem
    // The layout lays kBandImage behind the views (the skin's choice, not the manifest's): the views' backgrounds
    // are drawn without the band's ramp and light, transparent there.
    bool band = false;
};

// The soft band behind the views, drawn small; the layout stretches it ("smooth=true").
constexpr char kBandImage[] = "Image/BkBand.png";

// True when the builder draws an image of this archive path ("Image/BtnInstall.png", letter case aside); the
// backgrounds also at the DPI variant "@200" (the toolkit scales it down for 120 to 168 DPI).
bool DrawsImage(const std::string& path);

// The images to draw for a layout that names `named` when the skin folder has `present` (archive paths): each
// named image the builder draws and the folder lacks, with the DPI variants of a drawn background and the images the
// window sets itself beside a named one (the second progress background); none the folder has.
std::vector<std::string> ImagesToDraw(const std::vector<std::string>& named, const std::vector<std::string>& present);

// The image at `path` (one DrawsImage accepts) as a PNG; `logo` decoded already (none: the emblem).
std::vector<uint8_t> DrawImage(const std::string& path, const Look& look, const RgbaImage* logo);

}  // namespace pymbuild
