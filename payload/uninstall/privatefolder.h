// A folder for one run of the uninstaller that only the current user, SYSTEM and Administrators can open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The folder's security: a protected DACL (no inherited entries) with full access, inherited by what the folder
// holds, for the current user, SYSTEM and Administrators only.
class PrivateSecurity {
public:
    PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    // Null when the descriptor could not be built.
    SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    std::vector<BYTE> user_, system_, admins_, acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ok_ = false;
};

// Creates a new, uniquely named folder under the user's temp folder with that security; false when none could be
// made.
bool CreatePrivateFolder(std::wstring& folder);
