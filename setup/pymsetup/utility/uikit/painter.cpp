// Paints the control tree with GDI only: AlphaBlend for images and translucent fills, FillRect, RoundRect, DrawTextW;
// under a high-contrast palette system colours, frames and glyphs instead of the skin.
#include "painter.h"

#include "layout.h"
#include "textconv.h"

#include <algorithm>

namespace pym::uikit {

namespace {

// Draws a laid-out control tree into a device context. Paint prepares the context and PaintControl
// recurses from there, each level clipped to its parent, drawing a control's fill, images, text
// and border before its children. Under a high-contrast palette PaintContrast takes the place of
// the skin's drawing. Control rectangles are already in pixels while paddings, borders and image
// places are scaled here, so SetDpi must match the last layout pass. Fonts, pens, parsed image
// references and images are cached between paints.
constexpr uint32_t kDisabledTextColor = 0xFFA0A0A0;
constexpr const wchar_t* kDefaultFontName = L"\u5FAE\u8F6F\u96C5\u9ED1";  // 微软雅黑
constexpr int kDefaultFontSize = 12;

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give a reversed result, such as left 20 and right 10, which IsEmpty
// recognises.
Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The four edges of a nine-grid's three spans along one axis: fixed ends `a` and `b` (shrunk in proportion when
// they do not fit into `length`) and the stretched middle.
void Spans(int start, int length, int a, int b, int out[4]) {
    // With length 10 and ends of 8 and 12, the ends become 4 and 6 and the middle gets nothing.
    // The product is taken in 64 bits so that it cannot overflow.
    if (a + b > length) {
        const int total = a + b;
        a = total > 0 ? static_cast<int>(static_cast<long long>(length) * a / total) : 0;
        b = length - a;
    }
    out[0] = start;
    out[1] = start + a;
    out[2] = start + length - b;
    out[3] = start + length;
}

// A COLORREF keeps red in its lowest byte, while colours here are ARGB with red above green:
// RGB(1, 2, 3) becomes 0xFF010203.
uint32_t Opaque(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// How much of `width` a progress bar's value fills.
int DoneWidth(const ProgressUI& p, int width) {
    // An empty or reversed range shows no progress and would otherwise divide by zero below.
    if (p.maxValue <= p.minValue) return 0;
    const long long range = static_cast<long long>(p.maxValue) - p.minValue;
    // A value outside the range counts as its nearest end. With a range of 0 to 100, a value of 40
    // fills 196 of 490 pixels.
    const long long done = std::clamp(static_cast<long long>(p.value) - p.minValue, 0ll, range);
    return static_cast<int>(width * done / range);
}

}  // namespace

BackBuffer::~BackBuffer() {
    // GDI does not delete a bitmap that is selected into a context, so the context's own bitmap
    // goes back before the members are released.
    if (dc_ && original_) SelectObject(dc_.get(), original_);
}

bool BackBuffer::Resize(int width, int height) {
    if (bitmap_ && width == width_ && height == height_) return true;
    // A size that is refused leaves the old buffer and its size as they were.
    if (width <= 0 || height <= 0) return false;
    if (!dc_) dc_.reset(CreateCompatibleDC(nullptr));
    if (!dc_) return false;
    void* bits = nullptr;
    UniqueGdiObject bitmap(CreateDib32(width, height, &bits));
    if (!bitmap) return false;
    // Selecting the new bitmap frees the old one from the context, so the assignment below can
    // delete it. This order matters.
    HGDIOBJ previous = SelectObject(dc_.get(), bitmap.get());
    // Only the first bitmap replaced is the context's own; later ones are this buffer's and are
    // deleted.
    if (!original_) original_ = previous;
    bitmap_ = std::move(bitmap);
    pixels_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
}

Painter::Painter(SkinArchive& archive, const Skin& skin) : skin_(skin), images_(archive) {
    imageDc_.reset(CreateCompatibleDC(nullptr));
    pixelDc_.reset(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    pixelBitmap_.reset(CreateDib32(1, 1, &bits));
    pixel_ = static_cast<uint32_t*>(bits);
    // Asks for the context's own bitmap without selecting another, so that Blend can put it back
    // after each image.
    if (imageDc_) imageDcOriginal_ = GetCurrentObject(imageDc_.get(), OBJ_BITMAP);
    // Stays null when the one-pixel bitmap could not be set up, which FillColor takes as the sign
    // that it cannot blend.
    if (pixelDc_ && pixelBitmap_) pixelDcOriginal_ = SelectObject(pixelDc_.get(), pixelBitmap_.get());
}

Painter::~Painter() {
    if (pixelDc_ && pixelDcOriginal_) SelectObject(pixelDc_.get(), pixelDcOriginal_);
}

void Painter::SetDpi(int dpi) {
    dpi = std::clamp(dpi, 1, kMaxLayoutDpi);
    if (dpi == dpi_) return;
    dpi_ = dpi;
    // Fonts and images were made for the old DPI. Pens are keyed by their width in pixels and
    // references hold unscaled values, so both stay. Font handles given out earlier end here.
    fonts_.clear();
    images_.Clear();
}

int Painter::Scale(int v) const { return ScaleByDpi(v, dpi_); }

HFONT Painter::Font(int id) {
    const FontInfo* info = id >= 0 ? skin_.Font(id) : nullptr;
    if (!info) {
        // All unknown ids share the key -1, so they use one font: the skin's font 0, or the
        // built-in default when there is none.
        id = -1;
        info = skin_.Font(0);
    }
    auto it = fonts_.find(id);
    if (it == fonts_.end()) {
        const std::wstring name = info ? Utf8ToWide(info->name) : kDefaultFontName;
        const int size = ScaleFontSize(info ? info->size : kDefaultFontSize, dpi_);
        // A negative height asks for the height of the characters and not of the line cell: size
        // 14 at 144 is passed as -21.
        HFONT font = CreateFontW(-size, 0, 0, 0, info && info->bold ? FW_BOLD : FW_NORMAL, info && info->italic,
                                 info && info->underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str());
        it = fonts_.emplace(id, UniqueGdiObject(font)).first;
    }
    // A font that could not be created stays in the cache as an empty entry, and the stock font is
    // used for it from then on.
    return it->second ? static_cast<HFONT>(it->second.get()) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

const ImageRef* Painter::Ref(const std::string& attribute) {
    if (attribute.empty()) return nullptr;
    auto it = refs_.find(attribute);
    // An attribute that does not parse is remembered as an empty entry, so it is parsed once and
    // not at each paint.
    if (it == refs_.end()) {
        ImageRef ref;
        it = refs_
                 .emplace(attribute,
                          ParseImageRef(attribute, ref) ? std::optional<ImageRef>(std::move(ref)) : std::nullopt)
                 .first;
    }
    return it->second ? &*it->second : nullptr;
}

void Painter::Prefetch(const ControlUI& root) {
    if (palette_.on) return;  // high contrast draws no image
    std::vector<std::string> paths;
    std::vector<const ControlUI*> stack{&root};
    const auto add = [this, &paths](const std::string& attribute) {
        // A smooth image is stretched to its place's size, known at paint time.
        if (const ImageRef* ref = Ref(attribute); ref && !ref->smooth)
            if (std::find(paths.begin(), paths.end(), ref->path) == paths.end()) paths.push_back(ref->path);
    };
    // The walk mirrors what a paint at rest would draw. A hidden control is skipped with
    // everything below it, and hot and pushed images are left to be loaded when first needed.
    while (!stack.empty()) {
        const ControlUI* c = stack.back();
        stack.pop_back();
        if (!c->shown) continue;
        add(c->bkimage);
        // A selected option shows its selected image in place of the normal one, so it does not go
        // on to the button branch.
        if (const auto* option = c->As<OptionUI>(); option && option->selected)
            add(option->selectedimage);
        else if (const auto* button = c->As<ButtonUI>())
            add(button->IsEnabledInTree() ? button->normalimage : button->disabledimage);
        if (const auto* progress = c->As<ProgressUI>()) add(progress->foreimage);
        if (const auto* box = c->As<ContainerUI>())
            for (size_t i = 0; i < box->Count(); ++i) stack.push_back(box->At(i));
    }
    images_.Prefetch(std::move(paths), dpi_);
}

void Painter::Paint(HDC dc, ControlUI& root, const Rect& clip, const PaintState& state) {
    if (!dc || IsEmpty(clip)) return;
    // The saved state gives the caller back its clip region and background mode.
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    PaintControl(dc, root, clip, state);
    // Drawn last so that no control covers it, and only for the top of a tree, as Paint can also
    // be given a control inside one.
    if (palette_.on && !root.Parent() && root.shown) PaintWindowFrame(dc, root);
    RestoreDC(dc, saved);
}

void Painter::PaintControl(HDC dc, const ControlUI& c, const Rect& clip, const PaintState& state) {
    if (!c.shown) return;
    // The clip shrinks on the way down, so a child is cut off at its parent's edge, and a control
    // outside the clip is skipped with its whole subtree.
    const Rect area = Intersect(clip, c.rect);
    if (IsEmpty(area)) return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);

    if (palette_.on) {
        PaintContrast(dc, c, state);
    } else {
        if (c.bkcolor >> 24) {
            if (c.borderroundX > 0 || c.borderroundY > 0) {
                const int inner = SaveDC(dc);
                // The region leaves out its right and bottom edges, hence the extra pixel on both.
                // RGN_AND narrows the current clip, where replacing it would let the fill spill
                // outside the parent.
                UniqueGdiObject round(CreateRoundRectRgn(c.rect.left, c.rect.top, c.rect.right + 1, c.rect.bottom + 1,
                                                         Scale(c.borderroundX), Scale(c.borderroundY)));
                if (round) ExtSelectClipRgn(dc, static_cast<HRGN>(round.get()), RGN_AND);
                FillColor(dc, c.rect, c.bkcolor);
                RestoreDC(dc, inner);
            } else {
                FillColor(dc, c.rect, c.bkcolor);
            }
        }
        PaintImage(dc, c, c.bkimage);
        if (const auto* button = c.As<ButtonUI>()) PaintButtonImage(dc, *button, state);
        if (const auto* progress = c.As<ProgressUI>()) PaintProgress(dc, *progress);
        if (const auto* label = c.As<LabelUI>()) PaintText(dc, *label, state);
        PaintBorder(dc, c, c.bordercolor);
    }
    if (state.showFocus && state.focused == &c) {
        // The cue sits two pixels inside the edge. DrawFocusRect inverts pixels, so drawing it a
        // second time on the same spot would erase it.
        RECT cue{c.rect.left + 2, c.rect.top + 2, c.rect.right - 2, c.rect.bottom - 2};
        if (cue.right > cue.left && cue.bottom > cue.top) DrawFocusRect(dc, &cue);
    }
    // Children come after their parent's own parts and lie above them, and a later sibling covers
    // an earlier one.
    if (const auto* container = c.As<ContainerUI>()) {
        for (size_t i = 0; i < container->Count(); ++i) PaintControl(dc, *container->At(i), area, state);
    }
    RestoreDC(dc, saved);
}

void Painter::PaintButtonImage(HDC dc, const ButtonUI& b, const PaintState& state) {
    const bool hot = state.hot == &b;
    // When neither selected image can be drawn, the option goes on to the plain button images
    // below.
    if (const auto* option = b.As<OptionUI>(); option && option->selected) {
        if (hot && PaintImage(dc, b, option->selectedhotimage)) return;
        if (PaintImage(dc, b, option->selectedimage)) return;
    }
    // Disabled wins over pushed and pushed over hot, so a disabled button under the mouse keeps
    // its disabled look.
    const std::string& wanted = !b.IsEnabledInTree() ? b.disabledimage
                                : state.pushed == &b ? b.pushedimage
                                : hot                ? b.hotimage
                                                     : b.normalimage;
    // The addresses are compared to see whether the normal image was chosen, which saves trying it
    // twice. A state without a usable image falls back to the normal one.
    if (&wanted != &b.normalimage && PaintImage(dc, b, wanted)) return;
    PaintImage(dc, b, b.normalimage);
}

void Painter::PaintProgress(HDC dc, const ProgressUI& p) {
    if (p.foreimage.empty()) return;
    const int width = DoneWidth(p, p.rect.Width());
    if (width <= 0) return;
    const int saved = SaveDC(dc);
    // The image is laid out over the full bar and clipped to the done part, so progress uncovers
    // it and does not stretch it.
    IntersectClipRect(dc, p.rect.left, p.rect.top, p.rect.left + width, p.rect.bottom);
    PaintImage(dc, p, p.foreimage);
    RestoreDC(dc, saved);
}

void Painter::PaintText(HDC dc, const LabelUI& l, const PaintState& state) {
    if (l.text.empty()) return;
    // A colour with zero alpha counts as not set.
    uint32_t color = (l.textcolor >> 24) ? l.textcolor : kDefaultTextColor;
    if (!l.IsEnabledInTree())
        color = l.disabledtextcolor ? l.disabledtextcolor : kDisabledTextColor;
    else if (state.hot == &l && l.hottextcolor)
        color = l.hottextcolor;
    DrawLabelText(dc, l, WideText(l.text), ToColorRef(color));
}

std::wstring_view Painter::WideText(const std::string& utf8) {
    // The first call only measures. With an explicit length no terminator is written, so the
    // result carries its own length.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units <= 0) return {};
    // The buffer is shared and grows as needed. The returned view lasts until the next call, so a
    // caller that needs the text longer has to copy it.
    if (text_.size() < static_cast<size_t>(units)) text_.resize(units);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text_[0], units);
    return {text_.data(), static_cast<size_t>(units)};
}

void Painter::DrawLabelText(HDC dc, const LabelUI& l, std::wstring_view text, COLORREF color) {
    RECT box{l.rect.left + Scale(l.textpadding.left), l.rect.top + Scale(l.textpadding.top),
             l.rect.right - Scale(l.textpadding.right), l.rect.bottom - Scale(l.textpadding.bottom)};
    if (text.empty() || box.right <= box.left || box.bottom <= box.top) return;
    // DT_NOPREFIX draws an ampersand as it is, and the vertical alignment flags work only together
    // with DT_SINGLELINE.
    UINT format = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    format |= l.align == HAlign::Center ? DT_CENTER : l.align == HAlign::Right ? DT_RIGHT : DT_LEFT;
    format |= l.valign == VAlign::Top ? DT_TOP : l.valign == VAlign::Bottom ? DT_BOTTOM : DT_VCENTER;
    HGDIOBJ oldFont = SelectObject(dc, Font(l.font));
    SetTextColor(dc, color);
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &box, format);
    SelectObject(dc, oldFont);
}

HGDIOBJ Painter::Pen(uint32_t argb, int width) {
    auto it = pens_.find({argb, width});
    // PS_INSIDEFRAME keeps a wide line within the shape's box, so a thick border does not spill
    // over the control. A failed pen is cached as null, which callers check.
    if (it == pens_.end())
        it = pens_
                 .emplace(std::make_pair(argb, width),
                          UniqueGdiObject(CreatePen(PS_INSIDEFRAME, width, ToColorRef(argb))))
                 .first;
    return it->second.get();
}

// The top and bottom strips take the full width and the sides fit between them, so a translucent
// colour is not blended twice at the corners.
void Painter::FrameBox(HDC dc, const Rect& r, const Edges& w, uint32_t argb) {
    FillColor(dc, {r.left, r.top, r.right, r.top + w.top}, argb);
    FillColor(dc, {r.left, r.bottom - w.bottom, r.right, r.bottom}, argb);
    FillColor(dc, {r.left, r.top + w.top, r.left + w.left, r.bottom - w.bottom}, argb);
    FillColor(dc, {r.right - w.right, r.top + w.top, r.right, r.bottom - w.bottom}, argb);
}

void Painter::PaintBorder(HDC dc, const ControlUI& c, uint32_t argb) {
    const Rect& r = c.rect;
    const Edges& sides = c.bordersides;
    // Separate side widths, when any is set, take precedence over bordersize.
    if ((sides.left | sides.top | sides.right | sides.bottom) && (argb >> 24)) {
        // Each side its own width (square corners).
        const int l = std::min(Scale(sides.left), r.Width()), t = std::min(Scale(sides.top), r.Height());
        // The right and bottom sides get what the others leave: at a width of 5 with both sides 4,
        // the left takes 4 and the right 1.
        const int rt = std::min(Scale(sides.right), r.Width() - l), b = std::min(Scale(sides.bottom), r.Height() - t);
        FrameBox(dc, r, {l, t, rt, b}, argb);
        return;
    }
    if (c.bordersize <= 0 || !(argb >> 24)) return;
    // At least one pixel, however small the scaled size, and at most half the shorter side rounded
    // up, which is 3 for a height of 5. An empty rectangle ends up at 0.
    const int size = std::min({std::max(1, Scale(c.bordersize)), (r.Width() + 1) / 2, (r.Height() + 1) / 2});
    if (size <= 0) return;
    if (c.borderroundX > 0 || c.borderroundY > 0) {
        // Pens cannot blend: a rounded border is drawn in its colour without the alpha.
        HGDIOBJ pen = Pen(argb, size);
        if (!pen) return;
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, r.left, r.top, r.right, r.bottom, Scale(c.borderroundX), Scale(c.borderroundY));
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        return;
    }
    FrameBox(dc, r, {size, size, size, size}, argb);
}

void Painter::PaintContrast(HDC dc, const ControlUI& c, const PaintState& state) {
    const bool active = state.hot == &c || state.pushed == &c || (state.showFocus && state.focused == &c);
    const ContrastLook look = ContrastLookOf(c, active, palette_);
    const int line = std::max(1, Scale(1));
    const Edges lines{line, line, line, line};
    if (look.filled) FillColor(dc, c.rect, Opaque(look.fill));
    // The casts in the branches are not checked: the shape given by ContrastLookOf must fit the
    // control's class.
    switch (look.shape) {
        case ContrastLook::Shape::Progress: {
            const Rect& r = c.rect;
            // The bar fills the space inside the frame: 102 pixels with lines of 1 leave 100, so a
            // value of 40 in 0 to 100 fills 40.
            const int done = DoneWidth(*c.As<ProgressUI>(), r.Width() - 2 * line);
            FillColor(dc, {r.left + line, r.top + line, r.left + line + done, r.bottom - line}, Opaque(look.done));
            FrameBox(dc, r, lines, Opaque(look.frame));
            break;
        }
        case ContrastLook::Shape::CheckBox: PaintCheckBox(dc, *c.As<OptionUI>(), look); break;
        case ContrastLook::Shape::Face:
        case ContrastLook::Shape::Link:
            if (look.framed) FrameBox(dc, c.rect, lines, Opaque(look.frame));
            break;
        case ContrastLook::Shape::Plain:
            if (look.framed) PaintBorder(dc, c, Opaque(look.frame));
            break;
    }
    const auto* label = c.As<LabelUI>();
    if (!label) return;
    // A face without a caption would be blank without its skin image, so a glyph stands for it.
    if (!label->text.empty())
        DrawLabelText(dc, *label, WideText(label->text), look.text);
    else if (look.shape == ContrastLook::Shape::Face)
        PaintGlyph(dc, *c.As<ButtonUI>(), look);
}

void Painter::PaintCheckBox(HDC dc, const OptionUI& o, const ContrastLook& look) {
    const ImageRef* ref = Ref(o.normalimage);
    // The place may be given by either image; without a dest on one of them no box is drawn.
    if (!ref || !ref->hasDest) ref = Ref(o.selectedimage);
    if (!ref || !ref->hasDest) return;
    // A square where the skin's check image sits.
    Rect box{o.rect.left + Scale(ref->dest.left), o.rect.top + Scale(ref->dest.top),
             o.rect.left + Scale(ref->dest.right), o.rect.top + Scale(ref->dest.bottom)};
    // The shorter side decides. In a place 24 wide and 30 high the box is 24 square and moves down
    // by 3, while its left edge stays.
    const int side = std::min(box.Width(), box.Height());
    if (side <= 0) return;
    box.top += (box.Height() - side) / 2;
    box.bottom = box.top + side;
    box.right = box.left + side;
    const int line = std::max(1, Scale(1));
    FillColor(dc, box, Opaque(look.boxFill));
    FrameBox(dc, box, {line, line, line, line}, Opaque(look.frame));
    if (!look.checked) return;
    HGDIOBJ pen = Pen(Opaque(look.mark), std::max(2, Scale(2)));
    if (!pen) return;
    // A short stroke down and a longer one up, in percent of the side. For a side of 24 the points
    // are (5, 12), (10, 16) and (18, 7) from the box's corner.
    const POINT mark[] = {{box.left + side * 22 / 100, box.top + side / 2},
                          {box.left + side * 42 / 100, box.top + side * 70 / 100},
                          {box.left + side * 78 / 100, box.top + side * 30 / 100}};
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polyline(dc, mark, 3);
    SelectObject(dc, oldPen);
}

void Painter::PaintGlyph(HDC dc, const ButtonUI& b, const ContrastLook& look) {
    const Glyph glyph = GlyphOf(b);
    if (glyph == Glyph::None) {
        // The tool tip names what the image showed; where it does not fit, an ellipsis, as a browse button has.
        const std::wstring tip(WideText(b.tooltip));
        SIZE extent{};
        // The tip has to be measured in the font it will be drawn with.
        HGDIOBJ oldFont = SelectObject(dc, Font(b.font));
        const bool fits =
            !tip.empty() && GetTextExtentPoint32W(dc, tip.data(), static_cast<int>(tip.size()), &extent) &&
            extent.cx <= b.rect.Width() - Scale(b.textpadding.left) - Scale(b.textpadding.right) - 2 * Scale(2);
        SelectObject(dc, oldFont);
        DrawLabelText(dc, b, fits ? std::wstring_view(tip) : std::wstring_view(L"\u2026"), look.text);
        return;
    }
    const Rect& r = b.rect;
    // A side of 24 gives arms of 5 pixels, and tiny buttons still get 2.
    const int half = std::max(2, std::min(r.Width(), r.Height()) * 5 / 24);
    const int cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2;
    HGDIOBJ pen = Pen(Opaque(look.text), std::max(1, Scale(1)));
    if (!pen) return;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (glyph == Glyph::Minimise) {
        // LineTo leaves out its end point, so the extra pixel makes both arms equally long.
        MoveToEx(dc, cx - half, cy, nullptr);
        LineTo(dc, cx + half + 1, cy);
    } else {
        MoveToEx(dc, cx - half, cy - half, nullptr);
        LineTo(dc, cx + half + 1, cy + half + 1);
        MoveToEx(dc, cx + half, cy - half, nullptr);
        LineTo(dc, cx - half - 1, cy + half + 1);
    }
    SelectObject(dc, oldPen);
}

void Painter::PaintWindowFrame(HDC dc, const ControlUI& root) {
    // The window's edge, following its rounded region: on a dark desktop the window is told from what is behind.
    const WindowInfo w = ScaleWindow(skin_.window, dpi_);
    const int line = std::max(1, Scale(1));
    const uint32_t color = Opaque(palette_.windowText);
    const Rect& r = root.rect;
    if (w.roundX <= 0 && w.roundY <= 0) {
        FrameBox(dc, r, {line, line, line, line}, color);
        return;
    }
    HGDIOBJ pen = Pen(color, line);
    if (!pen) return;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // RoundRect takes the width and height of the corner ellipse, so the window's radii are
    // doubled: 5 is passed as 10.
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * w.roundX, 2 * w.roundY);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void Painter::FillColor(HDC dc, const Rect& r, uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    if (alpha == 0 || IsEmpty(r)) return;
    if (alpha == 255 || !pixelDcOriginal_) {  // without the blend pixel a translucent colour is drawn opaque
        const RECT box{r.left, r.top, r.right, r.bottom};
        // The stock brush takes its colour from the context, so no brush has to be created and
        // deleted for each fill.
        SetDCBrushColor(dc, ToColorRef(argb));
        FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        return;
    }
    // GdiAlphaBlend expects colours already multiplied by their alpha: 0x80FFFFFF becomes a pixel
    // of 0x80808080.
    auto premultiply = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
    GdiFlush();  // the last blend of the pixel has been carried out before it changes
    *pixel_ = (alpha << 24) | (premultiply((argb >> 16) & 0xFF) << 16) | (premultiply((argb >> 8) & 0xFF) << 8) |
              premultiply(argb & 0xFF);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The single pixel is stretched over the whole rectangle.
    GdiAlphaBlend(dc, r.left, r.top, r.Width(), r.Height(), pixelDc_.get(), 0, 0, 1, 1, blend);
}

bool Painter::PaintImage(HDC dc, const ControlUI& c, const std::string& attribute) {
    const ImageRef* ref = Ref(attribute);
    if (!ref) return false;
    Rect dest = c.rect;
    if (ref->hasDest)
        dest = {c.rect.left + Scale(ref->dest.left), c.rect.top + Scale(ref->dest.top),
                c.rect.left + Scale(ref->dest.right), c.rect.top + Scale(ref->dest.bottom)};
    // A smooth image is fetched at exactly its target size; others come at the DPI's size and are
    // stretched while blending.
    const Image* image =
        ref->smooth ? images_.GetStretched(ref->path, dest.Width(), dest.Height()) : images_.Get(ref->path, dpi_);
    if (!image) return false;
    Edges corner;
    if (ref->hasCorner)
        corner = {Scale(ref->corner.left), Scale(ref->corner.top), Scale(ref->corner.right), Scale(ref->corner.bottom)};
    if (!IsEmpty(dest)) Blend(dc, *image, dest, ref->hasCorner ? &corner : nullptr);
    // True means that the image exists, even when its place is empty, so the button code does not
    // fall back to another one.
    return true;
}

void Painter::Blend(HDC dc, const Image& image, const Rect& dest, const Edges* corner) {
    if (!imageDc_) return;
    const Edges none;
    const Edges& k = corner ? *corner : none;
    int sx[4], sy[4], dx[4], dy[4];
    Spans(0, image.width, k.left, k.right, sx);
    Spans(0, image.height, k.top, k.bottom, sy);
    // The target's ends take the source's corner sizes, so corners keep their size while the
    // middle stretches. An image 12 wide with corners of 4, drawn 100 wide from 0, maps 0, 4, 8,
    // 12 to 0, 4, 96, 100.
    Spans(dest.left, dest.Width(), sx[1] - sx[0], sx[3] - sx[2], dx);
    Spans(dest.top, dest.Height(), sy[1] - sy[0], sy[3] - sy[2], dy);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SelectObject(imageDc_.get(), image.bitmap);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
            const int dw = dx[col + 1] - dx[col], dh = dy[row + 1] - dy[row];
            // Without corners the outer spans are empty, so this leaves a single blend of the
            // whole image.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            GdiAlphaBlend(dc, dx[col], dy[row], dw, dh, imageDc_.get(), sx[col], sy[row], sw, sh, blend);
        }
    }
    // Deselected again so the cache may delete the bitmap at any time.
    SelectObject(imageDc_.get(), imageDcOriginal_);
}

}  // namespace pym::uikit
