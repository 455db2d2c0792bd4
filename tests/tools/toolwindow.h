// A plain top-level window of a given class for the test programs (a helper window or a program to end).
#pragma once

#include <windows.h>

#include <string>

inline HWND CreateToolWindow(const std::wstring& cls, WNDPROC proc, const wchar_t* title, int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls.c_str();
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls.c_str(), title, WS_OVERLAPPEDWINDOW, 10, 10, width, height, nullptr, nullptr,
                           wc.hInstance, nullptr);
}
