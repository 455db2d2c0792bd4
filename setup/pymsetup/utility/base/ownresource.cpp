// Resources of the program's own module, read in place.
#include "ownresource.h"

#include "debugtrace.h"

namespace pym {

std::optional<ResourceView> OwnResource(const wchar_t* type, const wchar_t* name) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(module, name, type);
    const HGLOBAL data = info ? ::LoadResource(module, info) : nullptr;
    if (!data) return std::nullopt;
    ResourceView view;
    view.bytes = ::LockResource(data);
    view.size = view.bytes ? ::SizeofResource(module, info) : 0;
    return view;
}

bool UsableResource(const ResourceView& view) {
    if (!view.bytes) {
        PYM_TRACE_FAILURE(L"LockResource failed.");
        return false;
    }
    if (view.size == 0) {
        DebugTrace(L"ResSize == 0\r\n");
        return false;
    }
    return true;
}

}  // namespace pym
