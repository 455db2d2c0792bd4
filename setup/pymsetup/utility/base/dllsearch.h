// Restricted DLL search: bare names load from System32 only, full paths see their own folder.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// Restricts the process's DLL search; every executable runs this before any other static initialiser.
void RestrictDllSearch();
// Loads a system library by bare name from System32, never from the program's folder.
HMODULE LoadSystemLibrary(const wchar_t* name);
// Loads a library by full path; its dependencies are looked up beside it and in System32 (those that are no files
// beside it are loaded from System32 first, so that no other name is looked for in its folder).
HMODULE LoadLibraryByPath(const std::wstring& path);
// Full path of a file in System32 (the bare name when the folder cannot be read).
std::wstring System32Path(const wchar_t* name);

}  // namespace pym
