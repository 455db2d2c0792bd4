// The single-instance marker: a named mutex with default security.
#include "singleinstance.h"

namespace pym {

namespace {

constexpr DWORD kPollMs = 100;

}  // namespace

InstanceClaim ClaimSingleInstance(const std::wstring& name) {
    // Default security and no inheritance: other accounts cannot take over or signal the marker.
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    InstanceClaim claim;
    claim.otherInstance = mutex ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    claim.handle = std::move(mutex);
    return claim;
}

bool IsMarkerHeld(const std::wstring& name) {
    const UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    if (mutex) return true;
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE;
}

bool WaitUntilMarkerFree(const std::wstring& name, DWORD milliseconds) {
    const ULONGLONG start = GetTickCount64();
    while (IsMarkerHeld(name)) {
        if (GetTickCount64() - start >= milliseconds) return false;
        Sleep(kPollMs);
    }
    return true;
}

InstanceClaim ClaimMarkerWhenFree(const std::wstring& own, const std::wstring& other, DWORD milliseconds) {
    const ULONGLONG start = GetTickCount64();
    InstanceClaim claim;
    for (;;) {
        // Ours first, then the check: of two sides that both do so, at least one sees the other.
        claim.handle.reset(CreateMutexW(nullptr, FALSE, own.c_str()));
        if (!IsMarkerHeld(other)) return claim;
        claim.handle.reset();
        if (GetTickCount64() - start >= milliseconds) {
            claim.otherInstance = true;
            return claim;
        }
        Sleep(kPollMs);
    }
}

}  // namespace pym
