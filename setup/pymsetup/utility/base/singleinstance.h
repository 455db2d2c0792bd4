// The single-instance marker shared by the installer and the uninstaller: a named mutex with default security.
#pragma once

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

}  // namespace pym
