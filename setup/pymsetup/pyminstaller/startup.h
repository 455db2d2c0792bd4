// Start-up of the installer: log path, options, scripts, single instance, first hook, run mode, tidy-up.
#pragma once

#include <windows.h>

#include <string>

#include "commandlineoptions.h"
#include "edition.h"
#include "handles.h"
#include "installerswitches.h"
#include "protocol.h"

namespace pym {
class ComApartment;
}

// The installer's fixed folder name, appended to an InstallPath that does not already end in it.
constexpr const wchar_t* kFixedFolderName = pym::edition::kInstallFolderName;
constexpr UINT kMsgInstallFinished = pym::protocol::kMsgInstallFinished;

// The temp folder with the edition's install log name and ".log".
std::wstring BuildLogPath();
// Whether a folder ends in the fixed name, letter case aside (Windows names).
bool EndsInFixedFolderName(const std::wstring& value);
// The value unchanged when it ends in the fixed name, otherwise with the name appended; empty when the result does
// not fit in a path (MAX_PATH).
std::wstring ApplyFixedFolderName(const std::wstring& value);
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

// Brings a window of this process in front of the foreground window.
void BringToFront(HWND window);

// Message 3014 to the listener window; a listener that stopped answering is given up after a few seconds.
void NotifyListener(HWND listener);

// The silent installation on the calling thread, then the listener notice.
// Returns the exit code: kExitDone, or kExitInvalidFolder when the install folder is refused (no hook runs then).
int RunSilentInstall(HWND listener, pym::ComApartment& com);

// The whole start-up of the installer. Returns the exit code: kExitDone (installed, cancelled, or handed to the
// instance that runs already), kExitDamagedInstaller or kExitInvalidFolder; the scripts end theirs themselves.
int RunInstaller(HINSTANCE instance);
