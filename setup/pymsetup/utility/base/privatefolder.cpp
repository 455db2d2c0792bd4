// Private folders under the temp folder: one uninstall run's, and each process's scratch folder.
#include "privatefolder.h"

#include <windows.h>
#include <objbase.h>

#include <mutex>
#include <vector>

#include "edition.h"
#include "handles.h"
#include "paths.h"
#include "systemtext.h"

namespace {

// The SID of the account this process runs as, inside its TOKEN_USER block.
PSID CurrentUserSid(std::vector<BYTE>& block) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
    const pym::UniqueHandle token(raw);
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it is made for the size of the block, which
    // depends on the length of the SID.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return nullptr;
    block.resize(size);
    if (!GetTokenInformation(token.get(), TokenUser, block.data(), size, &size)) return nullptr;
    // The SID lies inside `block`, so the caller must keep the block alive and unresized while it
    // uses the pointer.
    return reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid;
}

// The returned pointer leads into `sid`, which has to outlive it. The buffer is sized for the
// longest possible SID, so no size query is needed.
PSID WellKnownSid(WELL_KNOWN_SID_TYPE type, std::vector<BYTE>& sid) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    sid.resize(size);
    return CreateWellKnownSid(type, nullptr, sid.data(), &size) ? sid.data() : nullptr;
}

std::wstring NewFolderName(const std::wstring& temp, const std::wstring& prefix) {
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) return {};
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    // StringFromGUID2 writes 38 characters with the braces; skipping the first and taking the
    // length minus 2 leaves the 36 that IsPrivateFolderName expects. `temp` is joined as it is, so
    // it must already end in a separator.
    return temp + prefix + std::wstring(text + 1, wcslen(text) - 2);
}

// Lets the temp folder be given with or without its trailing separator; keeping 3 units leaves a
// drive root such as "C:\" intact.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(pym::WithoutTrailingSeparators(a, 3).c_str(), pym::WithoutTrailingSeparators(b, 3).c_str()) == 0;
}

// The process's scratch folder, made on first use; removed at the end when empty, else left for the restart.
class ScratchFolder {
public:
    const std::wstring& Get() {
        // Threads that arrive together wait for one creation. A failure is final too: the lambda
        // returns normally, so call_once does not run it again and folder_ stays empty.
        std::call_once(made_, [this] { CreatePrivateFolder(L"PymScratch-", folder_); });
        return folder_;
    }
    ~ScratchFolder() {
        // RemoveDirectoryW fails on a folder that still holds something, which is what sends it to
        // DeleteAtRestart.
        if (!folder_.empty() && !RemoveDirectoryW(folder_.c_str())) DeleteAtRestart(folder_);
    }

private:
    std::once_flag made_;
    std::wstring folder_;
};

}  // namespace

bool ProcessIsElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const pym::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// Goes over the same SIDs twice: first to add up the size of the ACL, then to write its entries.
// The descriptor holds pointers to acl_ and admins_ instead of copies, so these buffers are
// members and the object must outlive any use of its attributes. An early return leaves ok_ false
// and Attributes() null.
PrivateSecurity::PrivateSecurity(bool elevated) {
    const PSID admins = WellKnownSid(WinBuiltinAdministratorsSid, admins_);
    std::vector<PSID> sids = {WellKnownSid(WinLocalSystemSid, system_), admins};
    if (!elevated) sids.insert(sids.begin(), CurrentUserSid(user_));
    DWORD aclSize = sizeof(ACL);
    for (PSID sid : sids) {
        if (!sid) return;
        // ACCESS_ALLOWED_ACE already counts the first DWORD of the SID, hence the subtraction: the
        // 16-byte Administrators SID takes 12 - 4 + 16 = 24 bytes.
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    }
    acl_.resize(aclSize);
    const auto acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return;
    for (PSID sid : sids) {
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid))
            return;
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        (elevated && !SetSecurityDescriptorOwner(&descriptor_, admins, FALSE)) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    ok_ = true;
}

bool DeleteAtRestart(const std::wstring& path) {
    return !pym::edition::PerUser() && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool CreatePrivateFolder(const std::wstring& prefix, std::wstring& folder) {
    PrivateSecurity security;
    const std::wstring temp = pym::TempFolder();
    if (!security.Attributes() || temp.empty()) return false;
    // A fresh name each try: a folder that already exists (someone else's) is never used.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring name = NewFolderName(temp, prefix);
        if (name.empty()) return false;
        if (CreateDirectoryW(name.c_str(), security.Attributes())) {
            folder = name;
            return true;
        }
        // Only a name clash is worth another GUID; other errors end the attempts at once.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool IsPrivateFolderName(const std::wstring& prefix, const std::wstring& folder) {
    const std::wstring temp = pym::TempFolder();
    const std::wstring start = temp + prefix;
    constexpr size_t kGuidLength = 36;
    if (temp.empty() || folder.size() != start.size() + kGuidLength ||
        _wcsnicmp(folder.c_str(), start.c_str(), start.size()) != 0)
        return false;
    GUID guid{};
    // CLSIDFromString needs the braces that NewFolderName took off. The length check alone would
    // let 36 letters "z" pass; this parse turns them down.
    const std::wstring braced = L"{" + folder.substr(start.size()) + L"}";
    return SUCCEEDED(CLSIDFromString(braced.c_str(), &guid));
}

std::wstring ScratchFolderFor(const std::wstring& folder) {
    // Built on the first call and destroyed at normal process exit, when its destructor removes or
    // schedules the folder.
    static ScratchFolder scratch;
    const std::wstring temp = pym::TempFolder();
    return !temp.empty() && SameFolder(folder, temp) ? scratch.Get() : folder;
}
