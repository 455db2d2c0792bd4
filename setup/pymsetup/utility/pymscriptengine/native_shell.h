// Shell helpers the shell and process natives share: the launch through explorer.exe.
#pragma once

#include <windows.h>

#include <string>

#include "paths.h"  // ParentFolder, which the shell and process natives use for a program's folder

namespace pym {

// `"<Windows folder>\explorer.exe" "program" "parameters"`; empty when a text holds a quote (a Windows path
// cannot), since a quote would end the quoted text early and let the rest become further arguments.
std::wstring ShellProcessCommand(const std::wstring& explorer, const std::wstring& program,
                                 const std::wstring& parameters);
// Runs that command for the shell in the Windows folder (CreateProcessW, shown normally, not waited for); true when
// the shell process was started.
bool LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters);

}  // namespace pym
