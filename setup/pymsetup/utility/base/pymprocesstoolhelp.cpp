// Process helpers over the tool-help snapshot, window enumeration, the process token and the DOS device names.
#include "pymprocesstoolhelp.h"

#include <tlhelp32.h>
#include <shlwapi.h>

#include <map>

#include "debugtrace.h"
#include "handles.h"

namespace pym {

namespace {

constexpr DWORD kCloseWaitMs = 3000;

// Walks a fresh snapshot; ids of entries named `name`, all of them or only the first.
std::vector<DWORD> WalkSnapshot(const std::wstring& name, bool firstOnly) {
    std::vector<DWORD> ids;
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ids;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;
        if (_wcsicmp(PathFindFileNameW(entry.szExeFile), name.c_str()) != 0) continue;
        ids.push_back(entry.th32ProcessID);
        if (firstOnly) break;
    }
    return ids;
}

BOOL CALLBACK PostCloseToOwnWindows(HWND window, LPARAM processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId)) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// Device name ("\Device\HarddiskVolume3") -> drive ("C:"), filled once.
bool BuildDeviceMap(std::map<std::wstring, std::wstring>& map) {
    const DWORD units = GetLogicalDriveStringsW(0, nullptr);
    std::wstring drives(units, L'\0');
    if (units == 0 || GetLogicalDriveStringsW(units, &drives[0]) == 0) {
        PYM_TRACE_FAILURE(L"GetLogicalDriveStrings failed");
        return false;
    }
    for (const wchar_t* entry = drives.c_str(); *entry; entry += wcslen(entry) + 1) {
        const std::wstring drive(entry, wcsnlen(entry, 2));
        wchar_t device[MAX_PATH] = {};
        if (QueryDosDeviceW(drive.c_str(), device, MAX_PATH)) map[device] = drive;
    }
    return true;
}

}  // namespace

std::vector<DWORD> ProcessIdsByName(const std::wstring& name) { return WalkSnapshot(name, false); }

DWORD FirstProcessIdByName(const std::wstring& name) {
    const std::vector<DWORD> ids = WalkSnapshot(name, true);
    return ids.empty() ? kNoProcess : ids.front();
}

bool EndProcessPolitely(DWORD processId) {
    if (processId == 0) return true;
    EnumWindows(PostCloseToOwnWindows, static_cast<LPARAM>(processId));
    UniqueHandle process;
    DWORD error = ERROR_SUCCESS;
    {
        // Only the open needs the privilege; the handle keeps its access after it is put back.
        const ScopedPrivilege debug(L"SeDebugPrivilege");
        process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
        error = GetLastError();
    }
    if (!process) return error == ERROR_INVALID_PARAMETER;  // no such process (any more)
    if (WaitForSingleObject(process.get(), kCloseWaitMs) != WAIT_OBJECT_0) TerminateProcess(process.get(), 0);
    return WaitForSingleObject(process.get(), kCloseWaitMs) == WAIT_OBJECT_0;
}

namespace {

// Adjusts one privilege of this process's token; `previous` (may be null) receives what the call changed.
bool AdjustOwnPrivilege(const wchar_t* name, bool enable, UniqueHandle& token, TOKEN_PRIVILEGES* previous) {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
        PYM_TRACE_FAILURE(L"OpenProcessToken failed!");
        return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        PYM_TRACE_FAILURE(L"LookupPrivilegeValue failed!");
        return false;
    }
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    DWORD size = 0;
    // Success of the call counts, even when the token does not hold the privilege (ERROR_NOT_ALL_ASSIGNED).
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, previous ? sizeof *previous : 0, previous,
                               previous ? &size : nullptr)) {
        PYM_TRACE_FAILURE(L"AdjustTokenPrivileges failed!");
        return false;
    }
    return true;
}

}  // namespace

bool SetPrivilege(const wchar_t* name, bool enable) {
    UniqueHandle token;
    return AdjustOwnPrivilege(name, enable, token, nullptr);
}

ScopedPrivilege::ScopedPrivilege(const wchar_t* name) {
    UniqueHandle token;
    adjusted_ = AdjustOwnPrivilege(name, true, token, &previous_);
    if (adjusted_) token_ = token.release();
}

ScopedPrivilege::~ScopedPrivilege() {
    const UniqueHandle token(token_);
    // An empty previous state means the privilege was enabled already (or not held): nothing to put back.
    if (adjusted_ && previous_.PrivilegeCount != 0)
        AdjustTokenPrivileges(token.get(), FALSE, &previous_, 0, nullptr, nullptr);
}

bool DevicePathToDrivePath(const std::wstring& devicePath, std::wstring& drivePath) {
    static std::map<std::wstring, std::wstring> map;
    static bool built = false;
    if (!built) built = BuildDeviceMap(map);
    if (!built) return false;
    // The device is everything before the third backslash.
    size_t end = 0;
    for (int slash = 0; slash < 3 && end != std::wstring::npos; ++slash)
        end = devicePath.find(L'\\', slash == 0 ? 0 : end + 1);
    if (end == std::wstring::npos) end = devicePath.size();
    const auto found = map.find(devicePath.substr(0, end));
    drivePath = (found != map.end() ? found->second : std::wstring()) + devicePath.substr(end);
    return true;
}

}  // namespace pym
