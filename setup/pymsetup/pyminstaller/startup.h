// Start-up of the installer: log path, options, scripts, single instance, first hook, run mode.
#pragma once

#include <windows.h>

#include <string>

#include "commandlineoptions.h"
#include "handles.h"
#include "installerswitches.h"
#include "installsession.h"

// The temp folder with the edition's install log name and ".log".
std::wstring BuildLogPath();
// Leading decimal digits as an unsigned number (none gives 0).
HWND ParseListenerHandle(const std::wstring& value);
// Leading decimal integer of a value (optional sign; none gives 0).
int LeadingInteger(const std::wstring& value);

struct AppInstanceCheck {
    bool otherInstance = false;
    pym::UniqueHandle existing;  // our handle on the other instance's object, when one was returned
};
// The single-instance check; the object this process creates stays open until the process ends.
AppInstanceCheck CreateAppInstance(const std::wstring& objectName, int number);

// The silent installation on the calling thread; the run's tidy-up announces it.
// Returns the exit code: kExitDone, or kExitInvalidFolder when the install folder is refused (no hook runs then).
int RunSilentInstall(InstallSession& session);

// The whole start-up of the installer. Returns the exit code: kExitDone (installed, cancelled, or handed to the
// instance that runs already), kExitDamagedInstaller or kExitInvalidFolder; the scripts end theirs themselves.
int RunInstaller(HINSTANCE instance);
