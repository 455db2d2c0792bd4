// Resources of the program's own module, read in place.
#include "ownresource.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "debugtrace.h"
#include "sha256.h"

namespace pym {

namespace {

// A resource type or name as the traces show it: a numbered one (MAKEINTRESOURCE) as "#249".
std::wstring Shown(const wchar_t* id) {
    // A numbered id is an integer held in the pointer with the bits above the low 16 clear, so
    // building a string from it would read an invalid address; MAKEINTRESOURCEW(249) comes out as
    // "#249" instead.
    return IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(id)) : std::wstring(id);
}

}  // namespace

std::optional<ResourceView> OwnResource(const wchar_t* type, const wchar_t* name) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    // FindResourceW takes the name before the type, the reverse of this function's own parameters.
    const HRSRC info = ::FindResourceW(module, name, type);
    const HGLOBAL data = info ? ::LoadResource(module, info) : nullptr;
    if (!data) return std::nullopt;
    ResourceView view;
    view.bytes = ::LockResource(data);
    // A failed lock still returns a view, with null bytes and size 0, which UsableResource then
    // turns down; only a failed find or load gives nullopt.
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

bool MatchesDigest(const void* bytes, size_t size, const std::wstring& name, const void* digest, size_t digestSize) {
    const Sha256Digest actual = Sha256(bytes, size);
    // The length is compared before memcmp reads, so a shorter recorded digest is not read past
    // its end.
    if (digest && digestSize == actual.size() && std::memcmp(digest, actual.data(), actual.size()) == 0) return true;
    DebugTrace(L"%ls: %ls\r\n", name.c_str(),
               digest ? L"chunk damaged, its SHA-256 differs from the recorded digest" : L"no recorded SHA-256 digest");
    return false;
}

std::optional<ResourceView> CheckedOwnResource(const wchar_t* type, const wchar_t* name, bool* damaged) {
    // Cleared first, so a missing or empty resource returns with false and only a digest failure
    // reports damage.
    if (damaged) *damaged = false;
    const std::optional<ResourceView> resource = OwnResource(type, name);
    if (!resource) {
        PYM_TRACE_FAILED_CALL(L"LoadResource failed. Type : %ls ID : %ls\r\n", Shown(type).c_str(),
                              Shown(name).c_str());
        return std::nullopt;
    }
    if (!UsableResource(*resource)) return std::nullopt;
    // A digest that is not recorded becomes an empty view, whose null bytes fail MatchesDigest:
    // the resource is refused as damaged, just as with a wrong digest.
    const ResourceView digest = OwnResource(kDigestType, name).value_or(ResourceView{});
    if (MatchesDigest(resource->bytes, resource->size, Shown(name), digest.bytes, digest.size)) return resource;
    if (damaged) *damaged = true;
    return std::nullopt;
}

}  // namespace pym
