// barewindow: the window benchmark's reference, a bare Win32 popup of 600 x 460 filled with one colour.
// Usage: barewindow.exe [--first-frame]
//   --first-frame   print "first-frame-ms N.N" (firstframe.h) at the end of the first paint, then exit;
//                   without it the window stays until it is closed
#include <windows.h>

#include <cwchar>

#include "firstframe.h"
#include "toolwindow.h"

namespace {

constexpr COLORREF kFill = RGB(0x2B, 0x7C, 0xD3);
bool g_firstFrameOnly = false;

LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_PAINT:
            PaintSolid(window, kFill);
            if (g_firstFrameOnly) {
                pymbench::ReportFirstFrame();
                g_firstFrameOnly = false;
                PostQuitMessage(0);
            }
            return 0;
        case WM_CLOSE: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_firstFrameOnly = argc > 1 && std::wcscmp(argv[1], L"--first-frame") == 0;
    const UniqueWindow window(CreateToolWindow(L"PymBareWindow", BareProc, L"barewindow", 600, 460, WS_POPUP));
    if (!window) return 1;
    ShowWindow(window.get(), SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
