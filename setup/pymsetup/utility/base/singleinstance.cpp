// The single-instance marker: a named mutex with default security.
#include "singleinstance.h"

namespace pym {

InstanceClaim ClaimSingleInstance(const std::wstring& name) {
    // Default security and no inheritance: other accounts cannot take over or signal the marker.
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    InstanceClaim claim;
    claim.otherInstance = mutex ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    claim.handle = std::move(mutex);
    return claim;
}

}  // namespace pym
