// Shell helpers the shell and process natives share: the launch through explorer.exe and a path's folder.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// Runs `explorer.exe "program" "parameters"`; WinExec's value (> 31 on success), 0 when a text holds a quote.
UINT LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters);

// The path without its last component, as PathRemoveFileSpecW gives it.
std::wstring ParentFolder(const std::wstring& path);

}  // namespace pym
