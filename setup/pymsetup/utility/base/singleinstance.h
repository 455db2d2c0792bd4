// The single-instance marker shared by the installer and the uninstaller: a named mutex with default security.
#pragma once

#include <windows.h>

#include <string>

#include "handles.h"

namespace pym {

struct InstanceClaim {
    bool otherInstance = false;
    // Ours when no other instance holds the name (keep it open for the process's life); otherwise our handle on
    // the other instance's object, when the system gave one.
    UniqueHandle handle;
};

// Creates the named mutex, not owned, with default security and no inheritable handle; an existing object, and
// one we may not open (ERROR_ACCESS_DENIED), both mean that another instance holds the name.
InstanceClaim ClaimSingleInstance(const std::wstring& name);

// The installer and the uninstaller of one product exclude each other: each holds a marker, the edition's instance
// name followed by one of these, for as long as it may change the installation.
constexpr wchar_t kInstallMarkerSuffix[] = L"Install";
constexpr wchar_t kUninstallMarkerSuffix[] = L"Uninstall";
// How long the later one waits for the other to end before it refuses.
constexpr DWORD kExclusionWaitMs = 10000;

// Whether a process holds an object of that name; one we may not open, or of another kind, counts as held.
bool IsMarkerHeld(const std::wstring& name);

// Waits until no process holds `name`, at most `milliseconds`; false when it is still held then.
bool WaitUntilMarkerFree(const std::wstring& name, DWORD milliseconds);

// Holds the marker `own` once no process holds `other`, waiting at most `milliseconds`; while it waits it holds
// nothing, so that the other side, checking `own` at the same moment, goes on. `otherInstance` when `other` is
// still held then. Processes of one kind share their marker: the handle may be on another one's object.
InstanceClaim ClaimMarkerWhenFree(const std::wstring& own, const std::wstring& other, DWORD milliseconds);

}  // namespace pym
