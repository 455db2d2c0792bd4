// Typed look-up of a module's exported function.
#pragma once

#include <windows.h>

#include <type_traits>

namespace pym {

// The export `name` of `module` as a pointer to `Signature` (a function type, e.g. `HRESULT WINAPI(int)`); null
// when the module is null or does not export the name. The signature must match the export's: nothing checks it.
template <typename Signature>
std::add_pointer_t<Signature> GetProc(HMODULE module, const char* name) noexcept {
    static_assert(std::is_function_v<Signature>, "GetProc takes a function type, not a pointer");
    if (!module) return nullptr;  // GetProcAddress would look in the program's own module
    return reinterpret_cast<std::add_pointer_t<Signature>>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace pym
