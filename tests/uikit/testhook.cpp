// Answers "control NAME" and "window" queries with TAB-separated key=value pairs sent back by WM_COPYDATA.
#include "testhook.h"

#include "textconv.h"

#include <string>

namespace pym::uikit::test {

namespace {

// Each pair ends with a tab, so callers can append the next key straight away. Put(out, L"left",
// 5) adds "left=5" and a tab. Bools passed as value come out as 0 or 1.
void Put(std::wstring& out, const wchar_t* key, long value) {
    out += key;
    out += L'=';
    out += std::to_wstring(value);
    out += L'\t';
}

void PutRect(std::wstring& out, const RECT& r) {
    Put(out, L"left", r.left);
    Put(out, L"top", r.top);
    Put(out, L"right", r.right);
    Put(out, L"bottom", r.bottom);
}

// An unknown name gives just "found=0", with no other keys. The text pair goes last and has no
// closing tab, so a reader can take everything after "text=" as the value even when the text
// itself holds tabs.
std::wstring DescribeControl(WindowImplBase& window, std::wstring_view name) {
    ControlUI* c = window.FindControl(WideToUtf8(name));
    if (!c) return L"found=0";
    std::wstring out = L"found=1\t";
    out += L"class=" + Utf8ToWide(c->GetClassName()) + L"\t";
    PutRect(out, window.ScreenRect(*c));
    const bool enabled = c->IsEnabledInTree();
    Put(out, L"shown", c->shown);
    Put(out, L"enabled", enabled);
    // The cast gives null for a control that is not an option, which then reports selected=0. The
    // key is therefore present for every control that is found; value follows the same pattern
    // below.
    const OptionUI* option = c->As<OptionUI>();
    Put(out, L"selected", option && option->IsSelected());
    Put(out, L"focused", c->IsFocused());
    Put(out, L"hot", window.HotControl() == c);
    Put(out, L"pushed", window.PushedControl() == c);
    const ProgressUI* progress = c->As<ProgressUI>();
    Put(out, L"value", progress ? progress->GetValue() : 0);
    // Unlike selected and value, cursel and count appear only for controls of the matching type,
    // so a reader must accept their absence.
    if (const TabLayoutUI* tab = c->As<TabLayoutUI>()) Put(out, L"cursel", tab->GetCurSel());
    if (const ContainerUI* box = c->As<ContainerUI>()) Put(out, L"count", static_cast<long>(box->Count()));
    out += L"bkimage=" + Utf8ToWide(c->GetBkImage()) + L"\t";
    out += L"text=" + Utf8ToWide(c->GetText());
    return out;
}

// The texts of the labels below a control, in document order, joined by ','.
std::wstring DescribeLabels(WindowImplBase& window, std::wstring_view name) {
    ControlUI* c = window.FindControl(WideToUtf8(name));
    if (!c) return L"found=0";
    std::wstring texts;
    // A control with no labels below it still answers found=1, with an empty text, which keeps it
    // distinct from an unknown name.
    for (ControlUI* label : c->FindControlsOfClass("LabelUI"))
        texts += (texts.empty() ? L"" : L",") + Utf8ToWide(label->GetText());
    return L"found=1\ttext=" + texts;
}

std::wstring DescribeWindow(WindowImplBase& window) {
    HWND hwnd = window.GetHWND();
    RECT r{};
    GetWindowRect(hwnd, &r);
    std::wstring out = L"found=1\t";
    PutRect(out, r);
    Put(out, L"dpi", window.Dpi());
    Put(out, L"iconic", IsIconic(hwnd));
    Put(out, L"visible", IsWindowVisible(hwnd));
    // Titles longer than 255 characters are cut, since the last element is kept for the
    // terminating null.
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    out += L"class=" + std::wstring(window.GetWindowClassName()) + L"\ttitle=" + title;
    return out;
}

// The prefix lengths 8 and 7 include the space, so "control BtnClose" looks up "BtnClose". A
// command shorter than the prefix is simply compared as it is, because substr(0, n) clips instead
// of throwing. False means that the command is unknown or the client window is gone, and nothing
// was sent.
bool Answer(WindowImplBase& window, HWND client, std::wstring_view command) {
    std::wstring reply;
    if (command.substr(0, 8) == L"control ")
        reply = DescribeControl(window, command.substr(8));
    else if (command.substr(0, 7) == L"labels ")
        reply = DescribeLabels(window, command.substr(7));
    else if (command == L"window")
        reply = DescribeWindow(window);
    else
        return false;
    if (!IsWindow(client)) return false;
    // The size is in bytes and leaves out the terminating null: "found=0" is 7 characters, so 14
    // bytes. The receiver must use the size to find the end.
    COPYDATASTRUCT data{kReplyId, static_cast<DWORD>(reply.size() * sizeof(wchar_t)), reply.data()};
    // WM_COPYDATA has to be sent, not posted: the call returns only after the client has handled
    // it, which keeps the local reply buffer alive for as long as the client reads it.
    SendMessageW(client, WM_COPYDATA, reinterpret_cast<WPARAM>(window.GetHWND()), reinterpret_cast<LPARAM>(&data));
    return true;
}

}  // namespace

void InstallQueryHook() { SetQueryHandler(Answer); }

}  // namespace pym::uikit::test
