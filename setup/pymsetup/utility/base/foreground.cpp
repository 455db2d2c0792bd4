// Bringing a window of this process in front of the foreground window.
#include "foreground.h"

namespace pym {

void BringToFront(HWND window) {
    // Windows lets only the foreground thread's input hand the foreground on: this thread joins it for the change.
    const DWORD self = GetCurrentThreadId();
    const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const bool attached = foreground != 0 && foreground != self && AttachThreadInput(self, foreground, TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    if (attached) AttachThreadInput(self, foreground, FALSE);
}

}  // namespace pym
