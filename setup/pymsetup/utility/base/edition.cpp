// The edition's facts, read once from the program's own resource.
#include "edition.h"

#include <array>
#include <cstring>

#include "debugtrace.h"
#include "ownresource.h"
#include "systemtext.h"
#include "textconv.h"

namespace pym::edition {

namespace {

// Turns NUL-ended key=value entries into three tables of strings (required entries, settings,
// texts) that the accessors read by index. Load fetches the checked resource and hands its bytes
// to LoadFrom, which parses into local tables and moves them into the shared ones after the last
// check, so a failed load leaves the earlier values in place. Before the first successful load the
// required entries are empty, while settings and texts hold their defaults. Accessors return
// references into the shared tables, so a later load changes what a kept reference reads.
enum Entry : size_t {
#define PYM_EDITION_ENUM(accessor, key, what) k##accessor,
    PYM_EDITION_ENTRIES(PYM_EDITION_ENUM)
#undef PYM_EDITION_ENUM
        kEntryCount
};

// Expanded from the same list as the enum, so kKeys[i] is the key of entry i whatever the list's
// order; the empty wide literal in front makes the narrow key a wide one.
constexpr const wchar_t* kKeys[kEntryCount] = {
#define PYM_EDITION_KEY(accessor, key, what) L"" key,
    PYM_EDITION_ENTRIES(PYM_EDITION_KEY)
#undef PYM_EDITION_KEY
};

constexpr wchar_t kFormat[] = L"pym-edition=1";
constexpr wchar_t kTextPrefix[] = L"text.";
constexpr size_t kTextCount = static_cast<size_t>(EditionText::Count);

enum Setting : size_t {
#define PYM_EDITION_ENUM(accessor, key, ...) k##accessor,
    PYM_EDITION_SETTINGS(PYM_EDITION_ENUM)
#undef PYM_EDITION_ENUM
        kSettingCount
};

struct SettingInfo {
    const wchar_t* key;
    const wchar_t* fallback;
    const wchar_t* values;  // "a|b"
};

constexpr SettingInfo kSettings[kSettingCount] = {
#define PYM_EDITION_SETTING(accessor, key, fallback, values, what) {L"" key, L"" fallback, L"" values},
    PYM_EDITION_SETTINGS(PYM_EDITION_SETTING)
#undef PYM_EDITION_SETTING
};

std::array<std::wstring, kEntryCount> g_values;

std::array<std::wstring, kSettingCount> DefaultSettings() {
    std::array<std::wstring, kSettingCount> settings;
    for (size_t i = 0; i < kSettingCount; ++i) settings[i] = kSettings[i].fallback;
    return settings;
}

// The defaults until an edition is loaded: a tool without one (the script runner) is a machine-wide one. Made on
// first use, so that code run before the static initialisers (the DLL-search start) may ask.
std::array<std::wstring, kSettingCount>& Settings() {
    static std::array<std::wstring, kSettingCount> settings = DefaultSettings();
    return settings;
}

// The added bars keep a part of an item from matching: "user" is found as "|user|" in
// "|machine|user|", while "use" is not, and an empty value looks for "||" and fails.
bool IsOneOf(const std::wstring& value, const std::wstring& values) {
    return (L"|" + values + L"|").find(L"|" + value + L"|") != std::wstring::npos;
}

// The texts; the English ones until an edition is loaded (a tool that carries none, such as the script runner).
std::array<std::wstring, kTextCount>& Texts() {
    static std::array<std::wstring, kTextCount> texts = [] {
        std::array<std::wstring, kTextCount> english;
        for (size_t i = 0; i < kTextCount; ++i) english[i] = Utf8ToWide(kEditionTexts[i].english);
        return english;
    }();
    return texts;
}

// The resource key of text `i`: the prefix and the manifest key (ASCII).
std::wstring TextKey(size_t i) {
    const char* key = kEditionTexts[i].key;
    return kTextPrefix + std::wstring(key, key + std::char_traits<char>::length(key));
}

}  // namespace

bool LoadFrom(const void* bytes, size_t size, std::wstring& error) {
    // A size of zero passes here and is refused as "empty" after the loop, since no format entry
    // was read.
    if (!bytes || size % sizeof(wchar_t) != 0) {
        error = L"not UTF-16 text";
        return false;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes, size);
    std::array<std::wstring, kEntryCount> values;
    std::array<bool, kEntryCount> seen{};
    // Starts from the defaults, not from Settings(), so a setting this edition lacks does not keep
    // the value of an earlier load.
    std::array<std::wstring, kSettingCount> settings = DefaultSettings();
    std::array<std::wstring, kTextCount> texts;
    std::array<bool, kTextCount> textSeen{};
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        // The NUL must be there even for the last entry, so text cut off in the middle of a value
        // is refused. An extra NUL makes an empty entry, which is refused too.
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
        // The first '=' divides the entry, so a value may hold more of them: "key=a=b" gives "key"
        // and "a=b".
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            error = L"an entry without '=': " + entry;
            return false;
        }
        const std::wstring key = entry.substr(0, equals);
        // The search goes on after a match and a repeated key overwrites, so the last one counts;
        // a repeated setting is still checked each time it occurs.
        for (size_t i = 0; i < kEntryCount; ++i) {
            if (key != kKeys[i]) continue;
            values[i] = entry.substr(equals + 1);
            seen[i] = true;
        }
        for (size_t i = 0; i < kSettingCount; ++i) {
            if (key != kSettings[i].key) continue;
            settings[i] = entry.substr(equals + 1);
            if (IsOneOf(settings[i], kSettings[i].values)) continue;
            error = entry + L": not one of " + kSettings[i].values;
            return false;
        }
        for (size_t i = 0; i < kTextCount; ++i) {
            if (key != TextKey(i)) continue;
            texts[i] = entry.substr(equals + 1);
            textSeen[i] = true;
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
    for (size_t i = 0; i < kTextCount; ++i) {
        if (textSeen[i]) continue;  // an empty text is the edition's choice
        error = L"no " + TextKey(i);
        return false;
    }
    // Nothing below can refuse the edition any more, so the three tables change together; a check
    // added later belongs above this line.
    g_values = std::move(values);
    Settings() = std::move(settings);
    Texts() = std::move(texts);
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

const std::wstring& Text(EditionText id) { return Texts()[static_cast<size_t>(id)]; }

std::wstring Text(EditionText id, std::initializer_list<std::wstring> values) {
    return FillConversions(Text(id), values);
}

// Works in one pass and appends values without scanning them again: "%d of %s" with "3" and "a%s"
// gives "3 of a%s". The values are taken by order alone, whatever the conversion's letter; surplus
// ones are ignored.
std::wstring FillConversions(const std::wstring& text, std::initializer_list<std::wstring> values) {
    static constexpr const wchar_t* kConversions[] = {L"%s", L"%d", L"%u", L"%0.2f"};
    std::wstring out;
    const std::wstring* next = values.begin();
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != L'%') {
            out += text[at++];
            continue;
        }
        // Tested before the conversions, so "%%s" becomes "%s" and uses up no value.
        if (text.compare(at, 2, L"%%") == 0) {
            out += L'%';
            at += 2;
            continue;
        }
        size_t length = 0;
        for (const wchar_t* conversion : kConversions)
            if (text.compare(at, std::char_traits<wchar_t>::length(conversion), conversion) == 0)
                length = std::char_traits<wchar_t>::length(conversion);
        // Copies just the percent sign; the characters after it follow as plain text, so "%s %s"
        // with the one value "a" gives "a %s".
        if (length == 0 || next == values.end()) {
            out += text[at++];
            continue;
        }
        out += *next++;
        at += length;
    }
    return out;
}

#define PYM_EDITION_DEFINE(accessor, key, what) \
    const std::wstring& accessor() { return g_values[k##accessor]; }
PYM_EDITION_ENTRIES(PYM_EDITION_DEFINE)
#undef PYM_EDITION_DEFINE

#define PYM_EDITION_DEFINE(accessor, key, ...) \
    const std::wstring& accessor() { return Settings()[k##accessor]; }
PYM_EDITION_SETTINGS(PYM_EDITION_DEFINE)
#undef PYM_EDITION_DEFINE

bool PerUser() { return InstallScope() == L"user"; }

// LoadFrom refuses a value other than "0" or "1", so comparing with "1" is enough.
bool NsisSwitches() { return NsisSwitchesSetting() == L"1"; }

// A percent sign still there after the expansion counts as a variable that was not replaced, and
// the caller gets an empty string rather than a path with the variable's name in it.
std::wstring ProgramsFolder() {
    const std::wstring folder = ExpandedText(PerUser() ? L"%LOCALAPPDATA%\\Programs" : L"%ProgramFiles%");
    return folder.find(L'%') == std::wstring::npos ? folder : std::wstring();
}

}  // namespace pym::edition
