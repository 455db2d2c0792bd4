// The tests' high-contrast palette: a dark theme whose system colours all differ, so a pixel tells which it is.
#pragma once

#include "contrast.h"

namespace pym::uikit::test {

constexpr COLORREF kWindow = RGB(0, 0, 0), kWindowText = RGB(255, 255, 255), kFace = RGB(40, 40, 40),
                   kButtonText = RGB(255, 200, 0), kHighlight = RGB(0, 255, 255), kHighlightText = RGB(0, 0, 1),
                   kHotLight = RGB(128, 200, 255), kGrayText = RGB(63, 242, 63);

inline Palette DarkPalette() {
    Palette p;
    p.on = true;
    p.window = kWindow;
    p.windowText = kWindowText;
    p.buttonFace = kFace;
    p.buttonText = kButtonText;
    p.highlight = kHighlight;
    p.highlightText = kHighlightText;
    p.hotLight = kHotLight;
    p.grayText = kGrayText;
    return p;
}

}  // namespace pym::uikit::test
