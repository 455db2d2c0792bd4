// Native rich edit children: made on demand, kept on their controls' text areas, their typing read back.
#include "nativeedit.h"

#include "debugtrace.h"
#include "layout.h"
#include "loadonce.h"
#include "painter.h"
#include "skin.h"
#include "textconv.h"
#include "window.h"

#include <richedit.h>

#include <algorithm>
#include <cstdlib>

namespace pym::uikit {

namespace {

// The control's colours, or the system's window colours in high contrast.
void SetColors(HWND edit, const RichEditUI& control, const Palette& palette) {
    ::SendMessageW(edit, EM_SETBKGNDCOLOR, 0,
                   palette.on        ? palette.window
                   : control.bkcolor ? ToColorRef(control.bkcolor)
                                     : RGB(255, 255, 255));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_COLOR;
    // A text colour of 0 means that none was set and takes the default.
    cf.crTextColor =
        palette.on ? palette.windowText : ToColorRef(control.textcolor ? control.textcolor : kDefaultTextColor);
    ::SendMessageW(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
}

}  // namespace

// Works from control->rect, so it has to run after a layout pass at the same DPI. With mayCreate
// false, controls that have no child yet are passed over while existing children are still moved
// and updated.
void NativeEdits::Sync(ControlUI& root, HWND parent, Painter& painter, const Skin& skin, int dpi, bool mayCreate) {
    auto& edits = edits_;
    for (RichEditUI* control : root.FindControlsOf<RichEditUI>()) {
        auto it = std::find_if(edits.begin(), edits.end(), [control](const Edit& e) { return e.control == control; });
        if (it == edits.end()) {
            if (!mayCreate) continue;
            // The window class comes from this library, so without it no child can be made and the
            // pass ends.
            if (!LoadOnce(L"msftedit.dll")) return;
            // Created without WS_VISIBLE and with no size; the SetWindowPos at the end of the loop
            // shows it once it has its place.
            DWORD style = WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL;
            if (control->multiline) style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            UniqueWindow child(
                CreateWindowExW(0, MSFTEDIT_CLASS, L"", style, 0, 0, 0, 0, parent, nullptr, Instance(), nullptr));
            if (!child) {
                DebugTrace(L"uikit: rich edit not created (%lu)\r\n", GetLastError());
                return;
            }
            // Rich edits send EN_CHANGE only when their event mask asks for it, and reading the
            // typing back depends on that message.
            HWND h = child.get();
            ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(painter.Font(control->font)), FALSE);
            ::SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE);
            SetColors(h, *control, painter.GetPalette());
            edits.push_back({control, std::move(child), std::string()});
            // push_back may have moved the entries, so the iterator is taken afresh.
            it = edits.end() - 1;
            it->synced = control->text + "\x01";  // differs, so the text is pushed below
        }
        HWND h = it->hwnd.get();
        // Text goes to the child only when the control's text differs from what the child last
        // showed. Setting it on each pass would throw the caret back while the user types.
        if (it->synced != control->text) {
            it->synced = control->text;
            SetWindowTextW(h, Utf8ToWide(control->text).c_str());
        }
        // Inside the border and text padding; one line sits in the middle.
        const int border = ScaleByDpi(control->bordersize, dpi);
        Rect r = control->rect;
        r.left += border + ScaleByDpi(control->textpadding.left, dpi);
        r.top += border + ScaleByDpi(control->textpadding.top, dpi);
        r.right -= border + ScaleByDpi(control->textpadding.right, dpi);
        r.bottom -= border + ScaleByDpi(control->textpadding.bottom, dpi);
        // A line is taken as one and a half times the font size: size 14 at 96 gives 21 pixels, so
        // in an area 31 high the child moves down by 5. An area no higher than a line is used
        // whole.
        if (!control->multiline) {
            const int line =
                std::abs(ScaleFontSize(skin.Font(control->font) ? skin.Font(control->font)->size : 12, dpi)) * 3 / 2;
            if (r.Height() > line) {
                r.top += (r.Height() - line) / 2;
                r.bottom = r.top + line;
            }
        }
        const bool show = control->shown && r.Width() > 0 && r.Height() > 0;
        SetWindowPos(h, nullptr, r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()),
                     SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        EnableWindow(h, control->IsEnabledInTree());
    }
}

// Belongs after Painter::SetDpi, which drops the fonts whose handles the children still hold.
void NativeEdits::ApplyFonts(Painter& painter) {
    for (auto& e : edits_)
        ::SendMessageW(e.hwnd.get(), WM_SETFONT, reinterpret_cast<WPARAM>(painter.Font(e.control->font)), TRUE);
}

void NativeEdits::ApplyColors(const Palette& palette) {
    for (auto& e : edits_) {
        SetColors(e.hwnd.get(), *e.control, palette);
        InvalidateRect(e.hwnd.get(), nullptr, TRUE);
    }
}

void NativeEdits::OnChanged(HWND edit) {
    for (auto& e : edits_)
        if (e.hwnd.get() == edit) {
            const int length = GetWindowTextLengthW(edit);
            // The extra unit is for the terminator that GetWindowTextW writes. The string is then
            // cut to the count it reports, which may be less than the length asked for before.
            std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
            text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), length + 1)));
            e.control->text = WideToUtf8(text);  // the user's typing: no repaint needed
            // Marks the text as already shown, so the next Sync does not push it back into the
            // child.
            e.synced = e.control->text;
        }
}

HWND NativeEdits::ChildOf(const ControlUI* control) const {
    for (const auto& e : edits_)
        if (e.control == control) return e.hwnd.get();
    return nullptr;
}

RichEditUI* NativeEdits::ControlOf(HWND edit) const {
    for (const auto& e : edits_)
        if (e.hwnd.get() == edit) return e.control;
    return nullptr;
}

// Entries hold plain pointers to their controls, so this must run before the control is destroyed;
// the other methods would follow a dangling pointer.
void NativeEdits::Remove(const ControlUI& control) {
    edits_.erase(
        std::remove_if(edits_.begin(), edits_.end(), [&control](const Edit& e) { return e.control == &control; }),
        edits_.end());
}

}  // namespace pym::uikit
