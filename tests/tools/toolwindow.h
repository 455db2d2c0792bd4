// A plain top-level window of a given class for the test programs (a helper window or a program to end).
#pragma once

#include <windows.h>

#include <string>

#include "handles.h"

using pym::UniqueGdiObject;
using pym::UniqueWindow;

inline HWND CreateToolWindow(const std::wstring& cls, WNDPROC proc, const wchar_t* title, int width, int height,
                             DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls.c_str();
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls.c_str(), title, style, 10, 10, width, height, parent, nullptr, wc.hInstance, nullptr);
}

// Fills the client area of `window` with one colour; the body of a WM_PAINT.
inline void PaintSolid(HWND window, COLORREF colour) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const UniqueGdiObject brush(CreateSolidBrush(colour));
    FillRect(dc, &client, static_cast<HBRUSH>(brush.get()));
    EndPaint(window, &ps);
}

// "RRGGBB" as a COLORREF; false when the text is no such colour.
inline bool ParseRgb(const std::wstring& text, COLORREF& colour) {
    if (text.size() != 6) return false;
    wchar_t* end = nullptr;
    const unsigned long rgb = wcstoul(text.c_str(), &end, 16);
    if (*end) return false;
    colour = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    return true;
}
