// Drawing a laid-out control tree with GDI: backgrounds, skin images, state images, text, borders, focus cue; in
// high contrast the same tree in the system colours.
#pragma once

#include "contrast.h"
#include "controls.h"
#include "images.h"
#include "skin.h"
#include "skinparse.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pym::uikit {

// The text colour when a control names none, and an ARGB colour as GDI takes it (alpha dropped).
constexpr uint32_t kDefaultTextColor = 0xFF333333;
inline COLORREF ToColorRef(uint32_t argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

struct PaintState {
    const ControlUI* hot = nullptr;     // under the mouse
    const ControlUI* pushed = nullptr;  // pressed (mouse down on it, still inside)
    const ControlUI* focused = nullptr;
    bool showFocus = false;  // draw the focus cue (after keyboard use)
};

// A 32bpp top-down DIB section selected into its own memory DC: the window's back buffer and the tests' canvas.
class BackBuffer {
public:
    BackBuffer() = default;
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Keeps the buffer when the size is unchanged; false (the old buffer kept) when GDI refuses or a side is
    // not positive.
    bool Resize(int width, int height);
    HDC Dc() const { return dc_.get(); }
    uint32_t* Pixels() const { return pixels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    UniqueMemoryDc dc_;
    UniqueGdiObject bitmap_;  // declared after the DC: deleted first, once deselected
    HGDIOBJ original_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0;
};

class Painter {
public:
    Painter(SkinArchive& archive, const Skin& skin);  // both outlive the painter
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void SetDpi(int dpi);  // fonts and images at that dpi from now on
    int Dpi() const { return dpi_; }
    // The theme to paint in: with `on`, system colours instead of the skin's images and colours.
    void SetPalette(const Palette& palette) { palette_ = palette; }
    const Palette& GetPalette() const { return palette_; }
    // The font of a font id at the current dpi (cached; valid until the next SetDpi); an unknown id or -1 gives
    // the default font (the skin's font 0 when it has one, else "微软雅黑" 12 px).
    HFONT Font(int id);
    // Paints `root` and every shown control below it into `dc` (window client coordinates, as laid out by
    // LayoutControls), touching only pixels inside `clip`.
    void Paint(HDC dc, ControlUI& root, const Rect& clip, const PaintState& state);

    ImageCache& Images() { return images_; }
    // Starts decoding the images the shown controls below `root` draw in their current state (ImageCache::Prefetch).
    void Prefetch(const ControlUI& root);

private:
    void PaintControl(HDC dc, const ControlUI& c, const Rect& clip, const PaintState& state);
    void PaintButtonImage(HDC dc, const ButtonUI& b, const PaintState& state);
    void PaintProgress(HDC dc, const ProgressUI& p);
    void PaintText(HDC dc, const LabelUI& l, const PaintState& state);
    // The text inside the label's text padding, by its alignment, one line.
    void DrawLabelText(HDC dc, const LabelUI& l, std::wstring_view text, COLORREF color);
    std::wstring_view WideText(const std::string& utf8);  // converted into text_
    // The control's border in `argb` (its own colour, or the palette's).
    void PaintBorder(HDC dc, const ControlUI& c, uint32_t argb);
    void FrameBox(HDC dc, const Rect& r, const Edges& widths, uint32_t argb);
    // High contrast: the control in system colours, no image (contrast.h chooses them).
    void PaintContrast(HDC dc, const ControlUI& c, const PaintState& state);
    void PaintCheckBox(HDC dc, const OptionUI& o, const ContrastLook& look);
    void PaintGlyph(HDC dc, const ButtonUI& b, const ContrastLook& look);
    void PaintWindowFrame(HDC dc, const ControlUI& root);
    HGDIOBJ Pen(uint32_t argb, int width);
    // Fills with a colour's own alpha (opaque: FillRect; translucent: a blended premultiplied pixel).
    void FillColor(HDC dc, const Rect& r, uint32_t argb);
    // The image attribute drawn into the control; false when it names nothing drawable.
    bool PaintImage(HDC dc, const ControlUI& c, const std::string& attribute);
    void Blend(HDC dc, const Image& image, const Rect& dest, const Edges* corner);
    const ImageRef* Ref(const std::string& attribute);
    int Scale(int v) const;

    const Skin& skin_;
    ImageCache images_;
    int dpi_ = 96;
    Palette palette_;
    std::map<int, UniqueGdiObject> fonts_;                              // by font id; -1 the default font
    std::map<std::pair<uint32_t, int>, UniqueGdiObject> pens_;          // by colour and width
    std::map<std::string, std::optional<ImageRef>, std::less<>> refs_;  // parsed image attributes
    UniqueMemoryDc imageDc_, pixelDc_;
    UniqueGdiObject pixelBitmap_;
    HGDIOBJ imageDcOriginal_ = nullptr, pixelDcOriginal_ = nullptr;
    uint32_t* pixel_ = nullptr;  // the blended colour of FillColor
    std::wstring text_;          // reused for each control's text
};

}  // namespace pym::uikit
