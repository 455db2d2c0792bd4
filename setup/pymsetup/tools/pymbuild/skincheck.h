// The skin step: checks a skin folder as the installer's window toolkit will read it, and zips it.
#pragma once

#include "diagnostics.h"
#include "skinimages.h"
#include "zipwriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pymbuild {

// The files of a skin folder that go into its zip: all but the script that draws its images ("images.py" at the
// top) and Python's caches ("__pycache__" folders, ".pyc" files). False when anything was added to `diagnostics`.
bool SkinFiles(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<ZipSource>& out);

// Checks the skin in `folder` with the toolkit's own reading: the names can be zipped and the installer reads
// every file; "Layout/Layout.xml" is there and parses with a <Window> root; every image the layout names is there
// (letter case as the skin archive matches it) and is a PNG image the toolkit draws, as are its DPI variants;
// every font id it names is in "font.xml", which parses when it is there. True when nothing was added.
// With `drawn`, a named image the folder lacks is no error when the builder draws it: `drawn` gets the archive paths
// to draw (ImagesToDraw: with their DPI variants and the images the window sets beside them). `band`: whether the
// layout names kBandImage (then the drawn backgrounds leave the band to it: Look::band).
bool CheckSkin(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<std::string>* drawn = nullptr,
               bool* band = nullptr);

// The images at `paths` drawn in the look (its logo read and checked first), as zip entries of the skin in `folder`.
bool DrawSkinImages(const std::filesystem::path& folder, const std::vector<std::string>& paths, const Look& look,
                    Diagnostics& diagnostics, std::vector<ZipSource>& out);

// The skin's zip as the installer carries it: SkinFiles and the drawn images written by WriteZip. Run after a clean
// CheckSkin.
bool PackSkin(const std::filesystem::path& folder, ZipTime time, Diagnostics& diagnostics, std::vector<uint8_t>& zip,
              std::vector<ZipSource> drawn = {});

// Why `bytes` is no PNG image the toolkit draws (empty when it is): the signature, a sane IHDR within the toolkit's
// size limits, whole chunks with good CRCs in a valid order, and image data that inflates to the image's size.
std::string PngProblem(std::string_view bytes);

}  // namespace pymbuild
