// Resources of the program's own module, read in place.
#pragma once

#include <windows.h>

#include <optional>

namespace pym {

// A locked resource as it lies in the loaded image. It needs no release: on Win32 FreeResource does nothing and
// the data stays valid as long as the module is loaded.
struct ResourceView {
    const void* bytes = nullptr;  // null when the resource could not be locked
    DWORD size = 0;               // 0 when it could not be locked
};

// Finds, loads and locks resource `name` of `type` in the program's own module. None (the last error set by the
// failed call) when it is not there or cannot be loaded.
std::optional<ResourceView> OwnResource(const wchar_t* type, const wchar_t* name);

// True for a locked view that is not empty; otherwise false after the trace lines of the reason ("LockResource
// failed." with the last error, or "ResSize == 0").
bool UsableResource(const ResourceView& view);

}  // namespace pym
