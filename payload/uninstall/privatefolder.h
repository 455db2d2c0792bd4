// A folder for one run of the uninstaller that only SYSTEM, Administrators and, unless elevated, the user can open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Whether this process runs with an elevated token.
bool ProcessIsElevated();

// The folder's security: a protected DACL (no inherited entries) with full access, inherited by what the folder
// holds, for SYSTEM and Administrators and, in a process that is not elevated, the current user. An elevated
// process leaves the user out, so that the user's programs without elevation cannot change what it runs; it also
// makes Administrators the owner, whose implicit rights the user's account then does not have.
class PrivateSecurity {
public:
    explicit PrivateSecurity(bool elevated = ProcessIsElevated());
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
