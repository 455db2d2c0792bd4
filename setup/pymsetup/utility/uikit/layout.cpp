// Vertical, horizontal and tab layouts, floating and hidden controls, all at a DPI scale.
#include "layout.h"

#include <algorithm>

namespace pym::uikit {

namespace {

void HideAll(ControlUI& c) {
    c.shown = false;
    c.rect = {};
    if (ContainerUI* box = c.As<ContainerUI>())
        for (size_t i = 0; i < box->Count(); ++i) HideAll(*box->At(i));
}

Edges Scaled(const Edges& e, int dpi) {
    return {ScaleByDpi(e.left, dpi), ScaleByDpi(e.top, dpi), ScaleByDpi(e.right, dpi), ScaleByDpi(e.bottom, dpi)};
}

void Place(ControlUI& c, const Rect& r, int dpi);

struct Span {
    int from, to;
};

// One axis of a child in [lo, hi): its fixed size from the start edge after the padding, else the whole extent
// less the padding on both sides.
Span Across(int lo, int hi, int padLo, int padHi, int fixed, int dpi) {
    const int from = lo + padLo;
    return {from, fixed > 0 ? from + ScaleByDpi(fixed, dpi) : std::max(from, hi - padHi)};
}

// A floating child: pos relative to the parent's top-left; the size is width/height when set, else pos's extent.
void PlaceFloating(ControlUI& c, const Rect& parent, int dpi) {
    const int w = c.width > 0 ? c.width : std::max(0, c.pos.right - c.pos.left);
    const int h = c.height > 0 ? c.height : std::max(0, c.pos.bottom - c.pos.top);
    const int left = parent.left + ScaleByDpi(c.pos.left, dpi);
    const int top = parent.top + ScaleByDpi(c.pos.top, dpi);
    Place(c, {left, top, left + ScaleByDpi(w, dpi), top + ScaleByDpi(h, dpi)}, dpi);
}

// Hidden children and floating ones take no space in their layout; true when `c` was one of them.
bool PlacedOutOfFlow(ControlUI& c, bool hidden, const Rect& parent, int dpi) {
    if (hidden)
        HideAll(c);
    else if (c.floating)
        PlaceFloating(c, parent, dpi);
    return hidden || c.floating;
}

// Children of a vertical (vertical = true) or horizontal layout along its main axis.
void LayoutLinear(ContainerUI& box, const Rect& inner, bool vertical, int dpi) {
    const int avail = vertical ? inner.Height() : inner.Width();
    long long used = 0;
    int autoCount = 0;
    for (size_t i = 0; i < box.Count(); ++i) {
        const ControlUI& c = *box.At(i);
        if (!c.visible || c.floating) continue;
        const Edges p = Scaled(c.padding, dpi);
        used += vertical ? p.top + p.bottom : p.left + p.right;
        const int fixed = vertical ? c.height : c.width;
        if (fixed > 0)
            used += ScaleByDpi(fixed, dpi);
        else
            ++autoCount;
    }
    // The free space goes to the controls without a fixed size; the first ones get the odd pixels.
    const int free = static_cast<int>(std::max<long long>(0, avail - used));
    int autoIndex = 0;
    int at = vertical ? inner.top : inner.left;
    for (size_t i = 0; i < box.Count(); ++i) {
        ControlUI& c = *box.At(i);
        if (PlacedOutOfFlow(c, !c.visible, box.rect, dpi)) continue;
        const Edges p = Scaled(c.padding, dpi);
        const int fixedMain = vertical ? c.height : c.width;
        int main = fixedMain > 0 ? ScaleByDpi(fixedMain, dpi) : 0;
        if (fixedMain <= 0) {
            main = free / autoCount + (autoIndex < free % autoCount ? 1 : 0);
            ++autoIndex;
        }
        if (vertical) {
            at += p.top;
            const Span x = Across(inner.left, inner.right, p.left, p.right, c.width, dpi);
            Place(c, {x.from, at, x.to, at + main}, dpi);
            at += main + p.bottom;
        } else {
            at += p.left;
            const Span y = Across(inner.top, inner.bottom, p.top, p.bottom, c.height, dpi);
            Place(c, {at, y.from, at + main, y.to}, dpi);
            at += main + p.right;
        }
    }
}

// Only the selected page is laid out (over the whole inner area, less its padding); the others are hidden.
void LayoutTab(TabLayoutUI& tab, const Rect& inner, int dpi) {
    for (size_t i = 0; i < tab.Count(); ++i) {
        ControlUI& c = *tab.At(i);
        if (PlacedOutOfFlow(c, static_cast<int>(i) != tab.selectedIndex || !c.visible, tab.rect, dpi)) continue;
        const Edges p = Scaled(c.padding, dpi);
        const Span x = Across(inner.left, inner.right, p.left, p.right, c.width, dpi);
        const Span y = Across(inner.top, inner.bottom, p.top, p.bottom, c.height, dpi);
        Place(c, {x.from, y.from, x.to, y.to}, dpi);
    }
}

void Place(ControlUI& c, const Rect& r, int dpi) {
    c.rect = r;
    if (c.hcenter && c.Parent()) {
        // The middle of the parent's inner width, the width kept.
        const ContainerUI& parent = *c.Parent();
        const int left = parent.rect.left + ScaleByDpi(parent.inset.left, dpi);
        const int right = std::max(left, parent.rect.right - ScaleByDpi(parent.inset.right, dpi));
        c.rect.left = left + (right - left - r.Width()) / 2;
        c.rect.right = c.rect.left + r.Width();
    }
    c.shown = true;
    ContainerUI* box = c.As<ContainerUI>();
    if (!box) return;
    const Edges in = Scaled(box->inset, dpi);
    const Rect& at = c.rect;  // after centring: the children follow the container
    Rect inner{at.left + in.left, at.top + in.top, at.right - in.right, at.bottom - in.bottom};
    inner.right = std::max(inner.left, inner.right);
    inner.bottom = std::max(inner.top, inner.bottom);
    if (TabLayoutUI* tab = c.As<TabLayoutUI>())
        LayoutTab(*tab, inner, dpi);
    else
        LayoutLinear(*box, inner, c.Class() == ControlClass::VerticalLayout, dpi);
}

}  // namespace

int SnapDpi(int dpi) {
    if (dpi < 96) return dpi;
    static constexpr int kSteps[] = {192, 168, 144, 120, 96};
    for (int s : kSteps)
        if (dpi >= s) return s;
    return 96;
}

int ScaleByDpi(int value, int dpi) {
    const long long v = static_cast<long long>(value) * dpi;
    return static_cast<int>(v >= 0 ? (v + 48) / 96 : -((-v + 48) / 96));
}

WindowInfo ScaleWindow(const WindowInfo& w, int dpi) {
    WindowInfo s = w;
    s.width = ScaleByDpi(w.width, dpi);
    s.height = ScaleByDpi(w.height, dpi);
    s.minWidth = ScaleByDpi(w.minWidth, dpi);
    s.minHeight = ScaleByDpi(w.minHeight, dpi);
    s.caption = {ScaleByDpi(w.caption.left, dpi), ScaleByDpi(w.caption.top, dpi), ScaleByDpi(w.caption.right, dpi),
                 ScaleByDpi(w.caption.bottom, dpi)};
    s.roundX = ScaleByDpi(w.roundX, dpi);
    s.roundY = ScaleByDpi(w.roundY, dpi);
    return s;
}

int ScaleFontSize(int size, int dpi) { return std::max(1, ScaleByDpi(size, dpi)); }

void LayoutControls(ControlUI& root, const Rect& bounds, int dpi) {
    dpi = std::clamp(dpi, 1, kMaxLayoutDpi);
    if (!root.visible) return HideAll(root);
    Place(root, bounds, dpi);
}

void LayoutSkin(Skin& skin, int dpi) {
    if (!skin.root) return;
    const WindowInfo w = ScaleWindow(skin.window, dpi);
    LayoutControls(*skin.root, {0, 0, w.width, w.height}, dpi);
}

}  // namespace pym::uikit
