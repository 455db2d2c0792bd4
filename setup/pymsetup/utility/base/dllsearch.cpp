// Restricted DLL search, run from the earliest static initialiser of every executable.
#include "dllsearch.h"
#include "getproc.h"
#include "paths.h"

#include <delayimp.h>

#include <string>

namespace pym {
namespace {

// Windows 7 without KB2533623 lacks the search flags; then only full System32 paths are used.
bool g_searchFlags = false;

}  // namespace

std::wstring System32Path(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return name;
    return WithTrailingSeparator(std::wstring(folder, length)) + name;
}

namespace {

// Delay-loaded system libraries (see cmake/DelayLoad.cmake) come from System32 like every bare name.
FARPROC WINAPI LoadDelayedFromSystem(unsigned notify, PDelayLoadInfo info) {
    if (notify != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::string name(info->szDll);
    return reinterpret_cast<FARPROC>(LoadSystemLibrary(std::wstring(name.begin(), name.end()).c_str()));
}

}  // namespace

void RestrictDllSearch() {
    __pfnDliNotifyHook2 = LoadDelayedFromSystem;
    const auto setDefault = GetProc<BOOL WINAPI(DWORD)>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    g_searchFlags = setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!g_searchFlags) SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (g_searchFlags) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryW(System32Path(name).c_str());
}

// Dependencies come from the library's own folder and System32 only: the default directories would add the
// program's folder, which for an installer is wherever the user downloaded it. Without the flags the altered search
// starts in the library's folder and, with SetDllDirectoryW(L""), never looks in the program's or current folder.
HMODULE LoadLibraryByPath(const std::wstring& path) {
    if (g_searchFlags)
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace pym
