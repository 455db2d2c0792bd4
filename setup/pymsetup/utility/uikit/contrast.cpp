// The high-contrast mode: the system's state and colours, and the choice of system colours for each control.
#include "contrast.h"

#include "notify.h"
#include "skinparse.h"

#include <algorithm>
#include <cwctype>

namespace pym::uikit {

namespace {

// Reads whether high contrast is on and turns a control's class, state and attributes into a
// shape, flags and system colours, without drawing anything. SystemPalette takes a snapshot of the
// mode and the colours, and ContrastLookOf works from the snapshot it is handed, so a look is only
// as current as that palette. The stored registry flags are a second source for the mode, parsed
// by HighContrastFlagsOn. GlyphOf tells a caption button from a push button, which decides between
// a bare glyph and a framed face.
constexpr wchar_t kHighContrastKey[] = L"Control Panel\\Accessibility\\HighContrast";

// A border needs a width, on all sides or on one, and a colour whose alpha is not zero: 0xFF1FC880
// >> 24 is 255 and counts, 0x001FC880 gives 0 and does not.
bool HasBorder(const ControlUI& c) {
    const Edges& s = c.bordersides;
    return (c.bordersize > 0 || (s.left | s.top | s.right | s.bottom)) && (c.bordercolor >> 24);
}

bool ImageHasDest(const std::string& attribute) {
    ImageRef ref;
    return ParseImageRef(attribute, ref) && ref.hasDest;
}

// The stored flags: Windows keeps them as decimal text; a DWORD is taken as well.
bool StoredFlagsOn() {
    union {
        wchar_t text[32];
        DWORD number;
    } value{};
    // One character is held back from the size, so the last one keeps the zero of the
    // initialisation and the text ends inside the buffer.
    DWORD bytes = sizeof value.text - sizeof(wchar_t);
    DWORD type = 0;
    // A missing value, another type or text too long for the buffer makes the call fail, which
    // counts as off.
    if (RegGetValueW(HKEY_CURRENT_USER, kHighContrastKey, L"Flags", RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, &value,
                     &bytes) != ERROR_SUCCESS)
        return false;
    if (type == REG_DWORD) return (value.number & HCF_HIGHCONTRASTON) != 0;
    return HighContrastFlagsOn(value.text);
}

}  // namespace

bool Palette::operator==(const Palette& o) const {
    return on == o.on && window == o.window && windowText == o.windowText && buttonFace == o.buttonFace &&
           buttonText == o.buttonText && highlight == o.highlight && highlightText == o.highlightText &&
           hotLight == o.hotLight && grayText == o.grayText;
}

bool HighContrastFlagsOn(std::wstring_view flags) {
    while (!flags.empty() && std::iswspace(flags.front())) flags.remove_prefix(1);
    while (!flags.empty() && std::iswspace(flags.back())) flags.remove_suffix(1);
    // Ten digits are enough for the largest DWORD, 4294967295, and the cap keeps the sum below
    // from overflowing 64 bits.
    if (flags.empty() || flags.size() > 10) return false;
    unsigned long long value = 0;
    for (const wchar_t ch : flags) {
        if (ch < L'0' || ch > L'9') return false;
        value = value * 10 + static_cast<unsigned>(ch - L'0');
    }
    // Ten digits can still exceed a DWORD: 4294967297 has bit 0 set but is refused here.
    return value <= 0xFFFFFFFFull && (value & HCF_HIGHCONTRASTON) != 0;
}

Palette SystemPalette() {
    Palette p;
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof hc;
    // The registry is read only when the system call fails or reports the mode as off.
    p.on = (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON)) ||
           StoredFlagsOn();
    p.window = GetSysColor(COLOR_WINDOW);
    p.windowText = GetSysColor(COLOR_WINDOWTEXT);
    p.buttonFace = GetSysColor(COLOR_BTNFACE);
    p.buttonText = GetSysColor(COLOR_BTNTEXT);
    p.highlight = GetSysColor(COLOR_HIGHLIGHT);
    p.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    p.hotLight = GetSysColor(COLOR_HOTLIGHT);
    p.grayText = GetSysColor(COLOR_GRAYTEXT);
    return p;
}

Glyph GlyphOf(const ButtonUI& button) {
    if (button.name == kMinimiseButton) return Glyph::Minimise;
    std::string name = button.name;
    // Lowers ASCII letters only, independent of the locale, so other bytes of a UTF-8 name stay as
    // they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
    return name.find("close") != std::string::npos ? Glyph::Close : Glyph::None;
}

ContrastLook ContrastLookOf(const ControlUI& c, bool active, const Palette& p) {
    ContrastLook look;
    const bool enabled = c.IsEnabledInTree();
    // A disabled control gets no highlight, even under the mouse; the branches below rely on this.
    active = active && enabled;
    look.text = enabled ? p.windowText : p.grayText;
    if (!c.Parent()) {
        look.filled = true;  // the window's background
        look.fill = p.window;
    }
    if (c.As<ProgressUI>()) {
        look.shape = ContrastLook::Shape::Progress;
        look.filled = true;
        look.fill = p.window;
        look.framed = true;
        look.frame = look.text;
        look.done = enabled ? p.highlight : p.grayText;
        return look;
    }
    const auto* button = c.As<ButtonUI>();
    if (!button) {
        look.framed = HasBorder(c);
        look.frame = look.text;
        return look;
    }
    const auto* option = c.As<OptionUI>();
    if (option && (ImageHasDest(option->normalimage) || ImageHasDest(option->selectedimage))) {
        look.shape = ContrastLook::Shape::CheckBox;
        if (active) {
            look.filled = true;
            look.fill = p.highlight;
            look.text = p.highlightText;
        }
        look.framed = true;
        // Taken after the highlight has replaced the text colour, so an active check box is framed
        // in highlightText.
        look.frame = look.text;
        look.checked = option->selected;
        // A disabled box keeps the window colour even when selected, and its grey mark shows the
        // state.
        look.boxFill = option->selected && enabled ? p.highlight : p.window;
        look.mark = enabled ? p.highlightText : p.grayText;
        return look;
    }
    if (button->cursor == Cursor::Hand) {
        look.shape = ContrastLook::Shape::Link;
        look.text = enabled ? p.hotLight : p.grayText;
    } else {
        look.shape = ContrastLook::Shape::Face;
        // A caption glyph stands in the caption as the system's own do: no face, no frame.
        const bool glyph = button->text.empty() && GlyphOf(*button) != Glyph::None;
        look.filled = !glyph;
        look.fill = p.buttonFace;
        look.framed = !glyph;
        look.frame = enabled ? p.windowText : p.grayText;
        // A glyph keeps windowText because no button face is filled behind it.
        if (!glyph) look.text = enabled ? p.buttonText : p.grayText;
        // A selected option without a check box looks permanently active, like a pressed button.
        active = active || (option && option->selected && enabled);
    }
    // Comes last to override the fill and text chosen above; the frame stays, so an active glyph
    // is filled but unframed.
    if (active) {
        look.filled = true;
        look.fill = p.highlight;
        look.text = p.highlightText;
    }
    return look;
}

}  // namespace pym::uikit
