// STUB (replaced by the painter branch at merge).
#include "painter.h"
#include "layout.h"
#include "textconv.h"
namespace pym::uikit {
BackBuffer::~BackBuffer() { if (dc_) { SelectObject(dc_, old_); DeleteObject(bmp_); DeleteDC(dc_); } }
bool BackBuffer::Resize(int w, int h) {
    if (w == w_ && h == h_ && dc_) return true;
    if (dc_) { SelectObject(dc_, old_); DeleteObject(bmp_); DeleteDC(dc_); dc_ = nullptr; }
    BITMAPINFO bi{}; bi.bmiHeader.biSize = sizeof(bi.bmiHeader); bi.bmiHeader.biWidth = w; bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1; bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bmp_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp_) return false;
    dc_ = CreateCompatibleDC(nullptr); old_ = SelectObject(dc_, bmp_); bits_ = static_cast<uint32_t*>(bits); w_ = w; h_ = h;
    return true;
}
Painter::~Painter() { for (auto& f : fonts_) DeleteObject(f.second); }
void Painter::SetDpi(int dpi) { dpi_ = dpi; for (auto& f : fonts_) DeleteObject(f.second); fonts_.clear(); }
HFONT Painter::Font(int id) {
    auto it = fonts_.find(id); if (it != fonts_.end()) return it->second;
    const FontInfo* fi = skin_.Font(id);
    HFONT f = CreateFontW(-ScaleFontSize(fi ? fi->size : 12, dpi_), 0, 0, 0, fi && fi->bold ? FW_BOLD : FW_NORMAL, 0, fi && fi->underline, 0,
        DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"微软雅黑");
    fonts_[id] = f; return f;
}
static void PaintOne(Painter& p, HDC dc, ControlUI& c, const PaintState& st) {
    if (!c.shown) return;
    RECT r{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom};
    uint32_t bk = c.bkcolor;
    if (c.As<ButtonUI>() && !c.As<OptionUI>() && bk == 0) bk = c.enabled ? (st.pushed == &c ? 0xFF1060C0 : st.hot == &c ? 0xFF4090F0 : 0xFF2F7BEA) : 0xFFB0B0B0;
    if (auto* o = c.As<OptionUI>()) bk = o->selected ? 0xFF80C080 : 0xFFE0E0E0;
    if (bk) { HBRUSH b = CreateSolidBrush(RGB(bk >> 16 & 255, bk >> 8 & 255, bk & 255)); FillRect(dc, &r, b); DeleteObject(b); }
    if (c.As<LabelUI>() && !c.text.empty()) {
        HGDIOBJ old = SelectObject(dc, p.Font(c.font)); SetBkMode(dc, TRANSPARENT);
        uint32_t t = c.textcolor ? c.textcolor : 0xFF333333; SetTextColor(dc, RGB(t >> 16 & 255, t >> 8 & 255, t & 255));
        std::wstring w = Utf8ToWide(c.text); DrawTextW(dc, w.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        SelectObject(dc, old);
    }
    if (st.showFocus && st.focused == &c) { RECT f = r; InflateRect(&f, -2, -2); DrawFocusRect(dc, &f); }
    if (auto* box = c.As<ContainerUI>()) for (size_t i = 0; i < box->Count(); ++i) PaintOne(p, dc, *box->At(i), st);
}
void Painter::Paint(HDC dc, ControlUI& root, const Rect& clip, const PaintState& st) { (void)clip; PaintOne(*this, dc, root, st); }
}
