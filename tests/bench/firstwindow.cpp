// firstwindow: the window benchmark's outside view of a program that has no first-frame hook of its own.
// Usage: firstwindow.exe CLASS PROGRAM [ARGUMENT...]
//   starts PROGRAM, waits (at most 30 s) for a visible top-level window of class CLASS of that process that
//   answers a message, prints "first-frame-ms N.N" (from the process's creation, firstframe.h's clock), then
//   closes the window and ends the process if it has not ended 10 s later.
#include <windows.h>

#include <cwchar>
#include <string>

#include "firstframe.h"
#include "handles.h"

namespace {

struct Search {
    const wchar_t* cls;
    DWORD process;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[64];
    if (owner != search.process || !IsWindowVisible(window) || !GetClassNameW(window, cls, 64) ||
        std::wcscmp(cls, search.cls) != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

// The command line of argv[2..], each argument quoted.
std::wstring CommandLine(int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    std::wstring line = CommandLine(argc, argv);
    STARTUPINFOW startup{sizeof(startup)};
    pym::UniqueProcessInformation child;
    PROCESS_INFORMATION* info = child.put();
    if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info)) return 3;
    Search search{argv[1], info->dwProcessId, nullptr};
    const ULONGLONG deadline = GetTickCount64() + 30000;
    DWORD_PTR answer = 0;
    while (GetTickCount64() < deadline) {
        search.found = nullptr;
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found && SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) break;
        search.found = nullptr;
        if (WaitForSingleObject(child.process(), 1) == WAIT_OBJECT_0) break;
    }
    FILETIME created, exited, kernel, user;
    const bool timed = search.found && GetProcessTimes(child.process(), &created, &exited, &kernel, &user);
    if (timed)
        std::printf("first-frame-ms %.1f\n",
                    static_cast<double>(pymbench::PreciseSystemTime() - pymbench::FileTimeTicks(created)) / 10000.0);
    std::fflush(stdout);
    if (search.found) PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(child.process(), 10000) != WAIT_OBJECT_0) TerminateProcess(child.process(), 1);
    return timed ? 0 : 1;
}
