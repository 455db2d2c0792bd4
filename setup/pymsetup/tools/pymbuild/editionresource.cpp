// The edition resource in the engine's format.
#include "editionresource.h"

#include "base/edition.h"
#include "lebytes.h"

namespace pymbuild {

std::optional<std::vector<uint8_t>> EditionResourceBytes(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string& error) {
    ByteWriter out;
    auto put = [&](const std::string& text) {
        std::u16string units;
        if (!Utf8ToUtf16(text, units)) {
            error = "not UTF-8: " + text;
            return false;
        }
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

std::string EditionTextKey(const std::string& manifestKey) { return "text." + manifestKey; }

}  // namespace pymbuild
