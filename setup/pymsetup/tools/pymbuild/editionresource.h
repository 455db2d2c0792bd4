// The edition resource the engine programs read at start: the edition's fixed names, endpoints and texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pymbuild {

// The resource's type, name, and the type of the SHA-256 digest recorded beside it (and beside each script chunk).
constexpr char kEditionResource[] = "EDITION";
constexpr char kDigestType[] = "SHA256";

// The engine's format: UTF-16LE entries "key=value", each ended by a NUL, the first "pym-edition=1"; `entries` in
// their order (UTF-8). Null with the reason in `error` for a key or value the format cannot carry (not UTF-8, a NUL,
// a key with '=').
std::optional<std::vector<uint8_t>> EditionResourceBytes(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string& error);

// The entry keys of the engine's names and endpoints, in the engine's order.
std::vector<std::string> EditionEntryKeys();
// The entry keys of the edition's settings (who it installs for, NSIS's switches), in the engine's order.
std::vector<std::string> EditionSettingKeys();
// The resource key of a text (its manifest key after "text.").
std::string EditionTextKey(const std::string& manifestKey);

// An application manifest (RT_MANIFEST) with its requestedExecutionLevel's level made "asInvoker", the rest as it
// is: the form of a per-user edition's programs, which never ask for elevation. Null with the reason in `error`
// when the manifest has no such element with a level.
std::optional<std::vector<uint8_t>> AsInvokerManifest(const std::vector<uint8_t>& manifest, std::string& error);

}  // namespace pymbuild
