// Restricted DLL search: bare names load from System32 only, full paths see their own folder.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// Restricts the process's DLL search; every executable runs this before any other static initialiser. With
// `useFlags` false it takes the way of a system without the search flags (test editions force it so).
void RestrictDllSearch(bool useFlags = true);
// Without the search flags (Windows 7 without KB2533623) the program's own folder stays first for every library the
// process or the system loads by name. A program that may run from a folder others can fill (an installer in a
// download folder) calls this right after RestrictDllSearch: it then starts its copy in a private folder, waits for
// it and ends with its exit code, or, when no copy can be started, ends with `refusedCode` after a debugger line
// that names the update (no box: showing one would load libraries from the folder). It returns in that copy, and
// whenever the flags are in effect.
void LeaveProgramFolderWithoutSearchFlags(UINT refusedCode);
// Loads a system library by bare name from System32, never from the program's folder.
HMODULE LoadSystemLibrary(const wchar_t* name);
// Loads a library by full path; its dependencies are looked up beside it and in System32 (those that are no files
// beside it are loaded from System32 first, so that no other name is looked for in its folder).
HMODULE LoadLibraryByPath(const std::wstring& path);
// Full path of a file in System32 (the bare name when the folder cannot be read).
std::wstring System32Path(const wchar_t* name);

}  // namespace pym
