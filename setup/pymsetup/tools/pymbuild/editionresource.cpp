// The edition resource in the engine's format.
#include "editionresource.h"

#include <cctype>

#include "base/edition.h"
#include "lebytes.h"

namespace pymbuild {

// Builds the bytes of the edition resource and rewrites the level in an application manifest. The
// version marker and then the caller's pairs go through one local helper, which converts a text to
// UTF-16, rejects an embedded NUL and appends the closing one. The key lists are expanded from
// macro tables, so they follow the order of those tables. On failure the functions return nullopt
// with the reason in error, and bytes written until then are dropped.
std::optional<std::vector<uint8_t>> EditionResourceBytes(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string& error) {
    ByteWriter out;
    auto put = [&](const std::string& text) {
        std::u16string units;
        if (!Utf8ToUtf16(text, units)) {
            error = "not UTF-8: " + text;
            return false;
        }
        // A NUL ends an entry, so one inside a text would split it in two for the reader.
        if (units.find(u'\0') != std::u16string::npos) {
            error = "a NUL character in: " + text;
            return false;
        }
        out.PutUtf16(units);
        out.Put<uint16_t>(0);
        return true;
    };
    if (!put("pym-edition=1")) return std::nullopt;
    for (const auto& [key, value] : entries) {
        // Only the key is checked for '=': a value may hold one, since the first '=' in the entry
        // still marks where the key ends.
        if (key.empty() || key.find('=') != std::string::npos) {
            error = "a key the edition cannot carry: \"" + key + "\"";
            return std::nullopt;
        }
        if (!put(key + "=" + value)) return std::nullopt;
    }
    return out.Take();
}

std::vector<std::string> EditionEntryKeys() {
    return {
#define PYM_EDITION_KEY(accessor, key, what) key,
        PYM_EDITION_ENTRIES(PYM_EDITION_KEY)
#undef PYM_EDITION_KEY
    };
}

std::vector<std::string> EditionSettingKeys() {
    return {
#define PYM_EDITION_KEY(accessor, key, ...) key,
        PYM_EDITION_SETTINGS(PYM_EDITION_KEY)
#undef PYM_EDITION_KEY
    };
}

std::string EditionTextKey(const std::string& manifestKey) { return "text." + manifestKey; }

std::optional<std::vector<uint8_t>> AsInvokerManifest(const std::vector<uint8_t>& manifest, std::string& error) {
    const std::string text(manifest.begin(), manifest.end());
    constexpr char kElement[] = "<requestedExecutionLevel";
    const size_t element = text.find(kElement);
    const size_t end = element == std::string::npos ? element : text.find('>', element);
    // Without an element, end is npos and the first test already decides, so the second search
    // runs only from a real '>'.
    if (end == std::string::npos || text.find(kElement, end) != std::string::npos) {
        error = "the stub's application manifest has no requestedExecutionLevel element, or more than one";
        return std::nullopt;
    }
    // The attribute "level" itself, not the end of another name such as "uiAccesslevel".
    size_t value = std::string::npos;
    // The search ends at npos, which is never below end. The element's own name has a capital L
    // and does not match.
    for (size_t at = text.find("level", element); at < end && value == std::string::npos;
         at = text.find("level", at + 1)) {
        size_t next = at + 5;
        while (next < end && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        // The character before must be white space, so "xlevel" is passed over; at - 1 is valid
        // because the element's name comes first.
        if (!std::isspace(static_cast<unsigned char>(text[at - 1])) || next >= end || text[next] != '=') continue;
        ++next;
        while (next < end && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        if (next < end && (text[next] == '"' || text[next] == '\'')) value = next;
    }
    const size_t close = value == std::string::npos ? value : text.find(text[value], value + 1);
    // An unclosed quote may find a partner only after the '>', which counts as no level.
    if (close == std::string::npos || close > end) {
        error = "the stub's application manifest has no level in its requestedExecutionLevel";
        return std::nullopt;
    }
    // Both quotes are kept: the first part ends with the opening one and the rest starts at the
    // closing one, so 'highestAvailable' becomes 'asInvoker'.
    const std::string lowered = text.substr(0, value + 1) + "asInvoker" + text.substr(close);
    return std::vector<uint8_t>(lowered.begin(), lowered.end());
}

}  // namespace pymbuild
