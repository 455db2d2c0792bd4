// Private folders under the temp folder: for one run, openable only by SYSTEM, Administrators and, unless elevated,
// the user.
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

// Creates a new folder under the user's temp folder, named `prefix` and a new GUID, with that security; false when
// none could be made.
bool CreatePrivateFolder(const std::wstring& prefix, std::wstring& folder);
// Whether `folder` is named as CreatePrivateFolder names one of `prefix`: the user's temp folder, `prefix`, a GUID.
bool IsPrivateFolderName(const std::wstring& prefix, const std::wstring& folder);

// Schedules `path` for deletion at the next restart. The list lies in HKLM, which only an administrator may write
// and a per-user edition never does: there it stays where it is. False when nothing is scheduled.
bool DeleteAtRestart(const std::wstring& path);

// Where scratch files asked for in `folder` are made: when `folder` is the user's temp folder itself, which every
// program of the user can write, this process's own private folder under it ("PymScratch-" and a GUID, made on first
// use; at the process's end removed when empty, else left for the next restart after what it holds, which the
// callers schedule); any other folder as it is. Empty when the private folder cannot be made.
std::wstring ScratchFolderFor(const std::wstring& folder);
