// Process helpers: snapshot look-up by executable name, polite-then-forced termination, privileges, device map.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pym {

constexpr DWORD kNoProcess = static_cast<DWORD>(-1);

// Ids of the running processes whose executable name (without its path, any case) is `name`, in snapshot order.
std::vector<DWORD> ProcessIdsByName(const std::wstring& name);
// The first of them, or kNoProcess.
DWORD FirstProcessIdByName(const std::wstring& name);

// Asks the process's top-level windows to close, then ends it if it is still running after 3000 ms.
// True when the process is gone (or never existed).
bool EndProcessPolitely(DWORD processId);

// Enables (or disables) one privilege of this process's token; true when the adjustment call succeeded.
bool SetPrivilege(const wchar_t* name, bool enable);

// One privilege of this process's token enabled for the owner's lifetime, then put back as it was before.
class ScopedPrivilege {
public:
    explicit ScopedPrivilege(const wchar_t* name);
    ScopedPrivilege(const ScopedPrivilege&) = delete;
    ScopedPrivilege& operator=(const ScopedPrivilege&) = delete;
    ~ScopedPrivilege();

private:
    HANDLE token_ = nullptr;
    TOKEN_PRIVILEGES previous_{};  // what the adjustment changed; restored as it is
    bool adjusted_ = false;
};

// "\Device\HarddiskVolume3\dir\a.exe" -> "C:\dir\a.exe"; false when the drive map cannot be built.
bool DevicePathToDrivePath(const std::wstring& devicePath, std::wstring& drivePath);

}  // namespace pym
