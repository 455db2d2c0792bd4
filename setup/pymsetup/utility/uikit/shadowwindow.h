// The soft shadow around a toolkit window: a layered, click-through popup kept just behind the window.
#pragma once

#include <windows.h>

#include "handles.h"

#include <cstdint>

namespace pym::uikit {

// The shadow window's pixels (premultiplied black, (bodyWidth + 2 size) × (bodyHeight + 2 size)): fully
// transparent over the body's rounded rectangle, a shade fading over `size` pixels around it.
void DrawShadowRim(uint32_t* pixels, int bodyWidth, int bodyHeight, int size, int radius);

// Whether the system composes windows: only then is a layered window's rim soft. Without it (the basic theme
// of Windows 7, an X server without a compositor under Wine) the rim would show as a solid dark frame.
bool WindowsAreComposed();

class ShadowWindow {
public:
    // Makes the shadow window (shown by the first Update); nothing when there is one or windows are not composed.
    void Create();
    void Destroy() { window_.reset(); }
    explicit operator bool() const { return static_cast<bool>(window_); }
    // Follows `body` (its position, z-order and visibility); `resized`: redraws the rim for the body's size with
    // its corners of `radius` pixels. Nothing without a shadow window.
    void Update(HWND body, int dpi, int radius, bool resized);

private:
    UniqueWindow window_;
};

}  // namespace pym::uikit
