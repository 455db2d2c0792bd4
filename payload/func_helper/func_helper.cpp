// func_helper.dll: the product's helper entry points the install and uninstall scripts call through GLibTab.
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "getproc.h"
#include "handles.h"

#define HELPER_API extern "C" __declspec(dllexport)

namespace {

void Trace(const wchar_t* what, const std::wstring& detail) {
    OutputDebugStringW((std::wstring(L"func_helper: ") + what + L" " + detail).c_str());
}

bool IsDirectory(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Rights that let an account change or remove what the folder holds.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

// Groups that stand for every account of the machine (or anyone at all).
bool IsBroadAccount(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kBroad[] = {WinWorldSid,       WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                                 WinInteractiveSid, WinAnonymousSid,    WinBuiltinGuestsSid};
    for (const WELL_KNOWN_SID_TYPE type : kBroad)
        if (IsWellKnownSid(sid, type)) return true;
    return false;
}

// Strips write rights from the explicit allow entries a broad group holds; an entry left with nothing to grant
// goes. Returns whether the list changed.
bool StripBroadWrite(ACL* acl) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    bool changed = false;
    for (DWORD i = 0; i < acl->AceCount;) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) break;
        auto* header = static_cast<ACE_HEADER*>(entry);
        auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        ACCESS_MASK mask = allow->Mask;
        MapGenericMask(&mask, &mapping);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE) ||
            !IsBroadAccount(&allow->SidStart) || !(mask & kWriteRights)) {
            ++i;
            continue;
        }
        changed = true;
        mask &= ~kWriteRights;
        if (mask & ~(SYNCHRONIZE | READ_CONTROL)) {
            allow->Mask = mask;
            ++i;
        } else if (!DeleteAce(acl, i)) {
            return false;
        }
    }
    return changed;
}

}  // namespace

HELPER_API BOOL WINAPI IsOSWin7() {
    const auto getVersion = pym::GetProc<LONG WINAPI(OSVERSIONINFOW*)>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!getVersion || getVersion(&info) != 0) return FALSE;
    return info.dwMajorVersion == 6 && info.dwMinorVersion == 1;
}

// Called with the install folder right after the files are in place. It never adds an entry: when the folder's
// own (not inherited) list lets Everyone, Users, Authenticated Users, Interactive, Anonymous or Guests change
// its contents -- what an earlier release of the product granted -- those write rights are taken back, and the
// change is passed on to what the folder holds. TRUE when the path is a folder whose own entries give no such
// group write access (any more); FALSE for anything else, or when the list cannot be read or changed.
HELPER_API BOOL WINAPI AllowAccountPrivilege(const wchar_t* folder) {
    if (!folder || !*folder || !IsDirectory(folder)) return FALSE;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return FALSE;
    const pym::UniqueLocalBlock<void> owner(descriptor);
    if (!dacl) {
        // No list at all is full access for everyone; without knowing what should replace it, only report it.
        Trace(L"folder open to every account:", folder);
        return FALSE;
    }
    std::vector<DWORD> copy((dacl->AclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::memcpy(copy.data(), dacl, dacl->AclSize);
    ACL* stripped = reinterpret_cast<ACL*>(copy.data());
    if (!StripBroadWrite(stripped)) return TRUE;

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::wstring path(folder);
    const DWORD error = SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, what, nullptr, nullptr, stripped, nullptr);
    Trace(error == ERROR_SUCCESS ? L"write access of broad groups taken back:" : L"could not restrict:", path);
    return error == ERROR_SUCCESS;
}

// A desktop shortcut "<displayName>.lnk" to the application, started in its own folder. The window class is
// not needed for a plain shortcut.
HELPER_API void WINAPI CreateDesktopShortcut(const wchar_t* app, const wchar_t* /*wndClass*/,
                                             const wchar_t* displayName) {
    // The name becomes a file name on the desktop: no folder parts, nothing Windows refuses in names.
    if (!app || !*app || !displayName || !*displayName || wcspbrk(displayName, L"\\/:*?\"<>|")) return;
    wchar_t desktop[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop))) return;
    const std::wstring linkPath = std::wstring(desktop) + L"\\" + displayName + L".lnk";

    const pym::ComApartment com;  // a no-op when the thread already has COM in either model
    pym::ComPtr<IShellLinkW> link;
    pym::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return;
    const std::wstring folder = FolderOf(app);
    if (FAILED(link->SetPath(app)) || FAILED(link->SetArguments(L"")) ||
        FAILED(link->SetWorkingDirectory(folder.c_str())) || FAILED(link->SetIconLocation(app, 0)) ||
        FAILED(link->SetDescription(displayName)) || FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Save(linkPath.c_str(), TRUE)))
        Trace(L"desktop shortcut not written:", linkPath);
}

// Removes a pinned shortcut. The path may hold environment placeholders such as %APPDATA%; only an absolute
// path to an existing .lnk file is deleted.
HELPER_API void WINAPI UnpinFromTaskbar(const wchar_t* link) {
    if (!link || !*link) return;
    const DWORD units = ExpandEnvironmentStringsW(link, nullptr, 0);
    if (units == 0) return;
    std::vector<wchar_t> buffer(units);
    const DWORD written = ExpandEnvironmentStringsW(link, buffer.data(), units);
    if (written == 0 || written > units) return;
    const std::wstring path(buffer.data());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (path.size() < 5 || _wcsicmp(path.c_str() + path.size() - 4, L".lnk") != 0 || PathIsRelativeW(path.c_str()) ||
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (!DeleteFileW(path.c_str())) Trace(L"pinned shortcut not removed:", path);
}
