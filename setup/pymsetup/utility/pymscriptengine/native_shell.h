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
// Hands the program to the running desktop shell (StartAsDesktopUser); when none answers, runs that command for the
// shell in the Windows folder (CreateProcessW, shown normally, not waited for). True when either started.
bool LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters);

}  // namespace pym
