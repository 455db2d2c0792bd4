// Bringing a window of this process in front of the one the person works in.
#pragma once

#include <windows.h>

namespace pym {

// Brings a window of this process in front of the foreground window.
void BringToFront(HWND window);

}  // namespace pym
