// The high-contrast mode: whether the system asks for it, its colours, and what each control is drawn with then.
#pragma once

#include <windows.h>

#include "controls.h"

#include <string_view>

namespace pym::uikit {

// The system colours of the theme (GetSysColor). `on`: a high-contrast theme is chosen, and the toolkit paints with
// these colours instead of the skin's images and colours.
struct Palette {
    bool on = false;
    COLORREF window = 0, windowText = 0, buttonFace = 0, buttonText = 0, highlight = 0, highlightText = 0, hotLight = 0,
             grayText = 0;
    bool operator==(const Palette& o) const;
    bool operator!=(const Palette& o) const { return !(*this == o); }
};

// Whether a "Flags" value of HKCU\Control Panel\Accessibility\HighContrast (the decimal text Windows stores) has
// HCF_HIGHCONTRASTON (bit 0); text that is no number is off.
bool HighContrastFlagsOn(std::wstring_view flags);
// The theme now: on when SPI_GETHIGHCONTRAST says so or the stored "Flags" do (Wine's answer is always off), with
// the system colours of the process.
Palette SystemPalette();

// What a button without text draws in high contrast instead of its images.
enum class Glyph {
    None,      // its tool tip as text, or an ellipsis when that does not fit
    Minimise,  // "minbtn", the toolkit's minimise button: a bar
    Close,     // a name with "close" in it (any case): a cross
};
Glyph GlyphOf(const ButtonUI& button);

// How a control is drawn in high contrast: the choice of shape and system colours, apart from the drawing.
struct ContrastLook {
    enum class Shape {
        Plain,     // text only (labels, containers, rich edits' frames)
        Face,      // a push button: filled, framed, its text or glyph
        Link,      // a button with the hand cursor: its text in the link colour
        CheckBox,  // an option whose image has a `dest`: a framed square there, checked when selected
        Progress,  // framed, its done part filled
    };
    Shape shape = Shape::Plain;
    bool filled = false;  // `fill` over the control's rectangle
    COLORREF fill = 0;
    COLORREF text = 0;
    bool framed = false;  // a frame around the rectangle (a check box: around its square)
    COLORREF frame = 0;
    COLORREF boxFill = 0, mark = 0;  // a check box: inside its square, and its check mark
    bool checked = false;
    COLORREF done = 0;  // a progress bar's done part
};
// `active`: under the mouse, pressed, or focused with the focus cue shown.
ContrastLook ContrastLookOf(const ControlUI& control, bool active, const Palette& palette);

}  // namespace pym::uikit
