// Resources of the program's own module, read in place.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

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

// The type of the SHA-256 digests recorded beside the resources that are checked (same name).
constexpr wchar_t kDigestType[] = L"SHA256";

// The window's skin archive, in the installer and in the uninstaller alike.
constexpr wchar_t kSkinType[] = L"ZIP";
constexpr WORD kSkinId = 249;

// Whether `bytes` have the SHA-256 `digest` (32 bytes; null: none recorded); the trace names `name` otherwise.
bool MatchesDigest(const void* bytes, size_t size, const std::wstring& name, const void* digest, size_t digestSize);

// A resource of the program's own module, locked, not empty and with the digest recorded for it; none after the
// trace lines of the reason (`damaged`, when given, tells whether it was the digest). Names may be numbers
// (MAKEINTRESOURCEW); the digest then has the same number.
std::optional<ResourceView> CheckedOwnResource(const wchar_t* type, const wchar_t* name, bool* damaged = nullptr);

}  // namespace pym
