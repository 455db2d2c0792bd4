// The edition's facts, read once from the program's own resource.
#include "edition.h"

#include <array>
#include <cstring>

#include "debugtrace.h"
#include "ownresource.h"

namespace pym::edition {

namespace {

enum Entry : size_t {
#define PYM_EDITION_ENUM(accessor, key, what) k##accessor,
    PYM_EDITION_ENTRIES(PYM_EDITION_ENUM)
#undef PYM_EDITION_ENUM
        kEntryCount
};

constexpr const wchar_t* kKeys[kEntryCount] = {
#define PYM_EDITION_KEY(accessor, key, what) L"" key,
    PYM_EDITION_ENTRIES(PYM_EDITION_KEY)
#undef PYM_EDITION_KEY
};

constexpr wchar_t kFormat[] = L"pym-edition=1";

std::array<std::wstring, kEntryCount> g_values;

}  // namespace

bool LoadFrom(const void* bytes, size_t size, std::wstring& error) {
    if (!bytes || size % sizeof(wchar_t) != 0) {
        error = L"not UTF-16 text";
        return false;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes, size);
    std::array<std::wstring, kEntryCount> values;
    std::array<bool, kEntryCount> seen{};
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const size_t end = text.find(L'\0', start);
        if (end == std::wstring::npos) {
            error = L"an entry without its end";
            return false;
        }
        const std::wstring entry = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (entry != kFormat) {
                error = L"not an edition of this engine's format";
                return false;
            }
            first = false;
            continue;
        }
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            error = L"an entry without '=': " + entry;
            return false;
        }
        const std::wstring key = entry.substr(0, equals);
        for (size_t i = 0; i < kEntryCount; ++i) {
            if (key != kKeys[i]) continue;
            values[i] = entry.substr(equals + 1);
            seen[i] = true;
        }
        // Keys of a later engine are left to it.
    }
    if (first) {
        error = L"empty";
        return false;
    }
    for (size_t i = 0; i < kEntryCount; ++i) {
        // An endpoint may be empty (the statistics are off); a name never is.
        const bool mayBeEmpty = i == kStatDispatchHost || i == kInstallNumberUrl;
        if (seen[i] && (mayBeEmpty || !values[i].empty())) continue;
        error = std::wstring(seen[i] ? L"empty " : L"no ") + kKeys[i];
        return false;
    }
    g_values = std::move(values);
    return true;
}

bool Load() {
    const std::optional<ResourceView> resource = CheckedOwnResource(kResourceType, kResourceName);
    if (!resource) {
        DebugTrace(L"edition resource missing or damaged\r\n");
        return false;
    }
    std::wstring error;
    if (LoadFrom(resource->bytes, resource->size, error)) return true;
    DebugTrace(L"edition resource damaged: %ls\r\n", error.c_str());
    return false;
}

#define PYM_EDITION_DEFINE(accessor, key, what) \
    const std::wstring& accessor() { return g_values[k##accessor]; }
PYM_EDITION_ENTRIES(PYM_EDITION_DEFINE)
#undef PYM_EDITION_DEFINE

}  // namespace pym::edition
