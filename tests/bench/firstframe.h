// The window benchmarks' first-frame figure: milliseconds from the process's creation to the end of its first paint.
#pragma once

#include <windows.h>

#include <cstdio>

namespace pymbench {

inline ULONGLONG FileTimeTicks(const FILETIME& time) {
    return ULONGLONG{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// The system time to 100 ns where the system has the precise clock (Windows 8 and later, Wine), else the coarse one.
inline ULONGLONG PreciseSystemTime() {
    using PreciseClock = VOID(WINAPI*)(LPFILETIME);
    static const auto precise = reinterpret_cast<PreciseClock>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now;
    if (precise)
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

// Milliseconds since the system created this process (GetProcessTimes), on the same clock.
inline double MillisecondsSinceProcessStart() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1.0;
    return static_cast<double>(PreciseSystemTime() - FileTimeTicks(created)) / 10000.0;
}

// Prints "first-frame-ms N.N"; called right after the EndPaint of the window's first WM_PAINT.
inline void ReportFirstFrame() {
    GdiFlush();  // the frame's drawing handed to the system before the clock is read
    std::printf("first-frame-ms %.1f\n", MillisecondsSinceProcessStart());
    std::fflush(stdout);
}

}  // namespace pymbench
