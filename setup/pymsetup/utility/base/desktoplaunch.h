// Starting programs and documents as the desktop's user, through the running shell rather than the installer.
#pragma once

#include <string>

namespace pym {

// Hands `file` with `parameters` to the shell that owns the desktop (its own ShellExecute, run in the shell's
// process with the desktop user's rights, not the elevated installer's). False when no such shell answers (none
// running, or one without that interface); then nothing was started and the caller falls back to its own start,
// which is logged here. Also logs once per process whether the desktop's user is this process's account (the
// per-user values the scripts write go to this process's account).
bool StartAsDesktopUser(const std::wstring& file, const std::wstring& parameters);
// StartAsDesktopUser; when no shell answers, the installer's own ShellExecuteW of it, on the same thread of its own
// (so a window thread that calls never handles its input inside the shell's work). True when either started.
bool OpenAsDesktopUser(const std::wstring& file, const std::wstring& parameters);

// `"<Windows folder>\explorer.exe" "program" "parameters"`; empty when a text holds a quote (a Windows path
// cannot), since a quote would end the quoted text early and let the rest become further arguments.
std::wstring ShellProcessCommand(const std::wstring& explorer, const std::wstring& program,
                                 const std::wstring& parameters);
// Hands the program to the running desktop shell (StartAsDesktopUser); when none answers, runs that command for the
// shell in the Windows folder (CreateProcessW, shown normally, not waited for). True when either started.
bool LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters);

}  // namespace pym
