// A tiny PNG writer for the tests: 8-bit RGBA images, one zlib stream, no filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pym::uikit::test {

// Straight (not premultiplied) ARGB pixels, rows top to bottom.
std::string MakePng(int width, int height, const std::vector<uint32_t>& argb);
std::string SolidPng(int width, int height, uint32_t argb);
// The four quadrants in the given colours (top-left, top-right, bottom-left, bottom-right).
std::string QuadrantPng(int width, int height, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br);
// Alpha rising from 0 at the left column to 255 at the right one, in one colour.
std::string AlphaGradientPng(int width, int height, uint32_t rgb);

}  // namespace pym::uikit::test
