// Layout geometry: every control's rectangle in window pixels at a DPI, and the DPI snapping and scaling.
#pragma once

#include "controls.h"
#include "skin.h"

namespace pym::uikit {

// 96, 120, 144, 168 or 192: the largest of them not above dpi; a dpi below 96 stays as it is.
int SnapDpi(int dpi);
// value * dpi / 96 rounded to the nearest pixel, halves away from zero.
int ScaleByDpi(int value, int dpi);
// The window's size, minimum size, caption and corner radii at the dpi.
WindowInfo ScaleWindow(const WindowInfo& window, int dpi);
// A font's point size at the dpi (at least 1).
int ScaleFontSize(int size, int dpi);

// Lays out `root` and everything below it inside `bounds` (window pixels): sets each control's rect and shown.
// All lengths of the layout (sizes, pos, padding, inset) are 96-DPI values scaled by ScaleByDpi one by one.
constexpr int kMaxLayoutDpi = 480;  // a larger dpi is laid out as this one
void LayoutControls(ControlUI& root, const Rect& bounds, int dpi);
// The skin's root at its window size.
void LayoutSkin(Skin& skin, int dpi);

}  // namespace pym::uikit
