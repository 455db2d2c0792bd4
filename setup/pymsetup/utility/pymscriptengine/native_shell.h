// Shell helpers the shell and process natives share: the launch through explorer.exe and a path's folder.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// `"<Windows folder>\explorer.exe" "program" "parameters"`; empty when a text holds a quote (a Windows path
// cannot), since a quote would end the quoted text early and let the rest become further arguments.
std::wstring ShellProcessCommand(const std::wstring& explorer, const std::wstring& program,
                                 const std::wstring& parameters);
// Runs that command for the shell in the Windows folder; true when WinExec started it (a value above 31; the
// small values are errors).
bool LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters);

// The path without its last component, as PathRemoveFileSpecW gives it.
std::wstring ParentFolder(const std::wstring& path);

}  // namespace pym
