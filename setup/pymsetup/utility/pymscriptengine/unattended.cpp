// Message boxes of the engine and the scripts, which an unattended (silent) run answers itself.
#include "unattended.h"

#include <atomic>
#include <vector>

#include "debugtrace.h"
#include "textconv.h"
#include "baselog.h"

namespace pym {

namespace {

// Shows a message box, or in an unattended run picks its answer without showing one. AskUser reads
// the flag and the owner window kept here; both are atomic, so another thread may set them.
std::atomic<bool> g_unattended{false};
std::atomic<HWND> g_boxOwner{nullptr};

// The order matters: DefaultButton picks by position, so each list follows the button order of its
// box.
std::vector<int> Buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default: return {IDOK};
    }
}

}  // namespace

void SetUnattended(bool unattended) { g_unattended = unattended; }
bool IsUnattended() { return g_unattended; }

void SetBoxOwner(HWND owner) { g_boxOwner = owner; }
HWND BoxOwner() { return g_boxOwner; }

int DefaultButton(UINT type) {
    const std::vector<int> buttons = Buttons(type);
    // MB_YESNO with MB_DEFBUTTON2 gives index 1, IDNO. An index past the set falls back to the
    // first button.
    const size_t index = (type & MB_DEFMASK) >> 8;  // MB_DEFBUTTON2 is 0x100, MB_DEFBUTTON3 0x200
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int AskUser(const std::wstring& text, const std::wstring& caption, UINT type, int defaultAnswer) {
    if (!IsUnattended()) return MessageBoxW(BoxOwner(), text.c_str(), caption.c_str(), type);
    // 0 can mean "no answer given" because no button has that ID.
    const int answer = defaultAnswer ? defaultAnswer : DefaultButton(type);
    DebugTrace(L"unattended box \"%ls\": %ls -> %d\r\n", caption.c_str(), text.c_str(), answer);
    PYM_LOG_INFO("unattended box [{}] {} -> {}", WideToAnsi(caption), WideToAnsi(text), answer);
    return answer;
}

}  // namespace pym
