// The native rich edit children that stand in for a window's RichEdit controls.
#pragma once

#include <windows.h>

#include "controls.h"
#include "handles.h"

#include <string>
#include <vector>

namespace pym::uikit {

class Painter;
struct Palette;
struct Skin;

class NativeEdits {
public:
    // Makes the missing children (only when `mayCreate`) for the RichEdit controls below `root`, then moves each
    // onto its control's text area and gives it the control's text and state.
    void Sync(ControlUI& root, HWND parent, Painter& painter, const Skin& skin, int dpi, bool mayCreate);
    // The children take the painter's fonts (after a change of DPI).
    void ApplyFonts(Painter& painter);
    // The children take the control's colours, or the palette's in high contrast (after a change of theme).
    void ApplyColors(const Palette& palette);
    // The user typed into `edit`: its control takes the text (no repaint needed).
    void OnChanged(HWND edit);
    // The child of `control`, the control of `edit`; null for none.
    HWND ChildOf(const ControlUI* control) const;
    RichEditUI* ControlOf(HWND edit) const;
    // The control left the tree: its child goes.
    void Remove(const ControlUI& control);
    void Clear() { edits_.clear(); }

private:
    struct Edit {
        RichEditUI* control;
        UniqueWindow hwnd;
        std::string synced;  // the text the child last showed
    };
    std::vector<Edit> edits_;
};

}  // namespace pym::uikit
