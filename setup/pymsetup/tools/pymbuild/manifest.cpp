// The manifest reader: edition.lua runs in an empty environment that records each top-level assignment and its
// line; the values are then checked against kTopLevel, the one table of the manifest's keys.
#include "manifest.h"

#include <algorithm>
#include <map>

#include "base/editiontexts.h"
#include "lauxlib.h"
#include "luastate.h"
#include "lualib.h"

namespace pymbuild {
namespace {

namespace fs = std::filesystem;

// What a key holds; each kind has its check below.
enum class Kind {
    Record,       // a table of the keys listed with it
    Text,         // any string without control characters
    Name,         // a non-empty Text
    Language,     // an integer 0..0xFFFF
    Version,      // "a.b.c.d", each 0..65535
    FileName,     // a plain file name Windows can store
    NamePrefix,   // the start of such a name
    RegistryKey,  // key names joined by '\'
    SubFolder,    // file names joined by '\'
    Instance,     // Global\ or Local\ then a {GUID}
    Host,         // empty, or a host name with an optional :port
    Url,          // empty, or an http:// or https:// address
    File,         // a file of the edition folder
    Payload,      // a folder of the edition folder that is not empty
    Skin,         // a folder of the edition folder, or false
    Scripts,      // a file, or a list of files run in order
    Texts,        // the engine's own texts by key (editiontexts.h)
    Flag,         // true or false
    Scope,        // "machine" or "user"
    Colour,       // "#RRGGBB"
    Colours,      // a colour, or a list of two or three
};

// What a missing key means. Required is an error from ReadRecord, Optional leaves the manifest's
// member as it was constructed, and Default is filled in by ApplyDefaults. Keys of an optional
// table are looked up only if that table is given.
enum class Need { Required, Optional, Default };

// One row of a key table. `fields` and `count` are set only for Kind::Record and point to the rows
// of the nested table; `fallback` is read only for Need::Default, so it may be null elsewhere.
struct Field {
    const char* key;
    Kind kind;
    Need need;
    const char* fallback;  // Need::Default: the value, "<name>" and "<company>" standing for the product's
    const Field* fields = nullptr;
    size_t count = 0;
};

// This and the nested tables below must stand before kTopLevel, which takes their addresses and
// sizes. Store, ReadValue and ReadColours match the joined paths ("product.name") as strings, so a
// key renamed here must be renamed there too.
constexpr Field kProduct[] = {
    {"name", Kind::Name, Need::Required, nullptr},
    {"company", Kind::Name, Need::Required, nullptr},
    {"copyright", Kind::Text, Need::Default, "Copyright (C) <company>"},
    {"version", Kind::Version, Need::Required, nullptr},
    {"description", Kind::Text, Need::Default, "<name> Setup"},
    {"language", Kind::Language, Need::Default, "0x0409"},
};
constexpr Field kScripts[] = {
    {"settings", Kind::Scripts, Need::Required, nullptr},
    {"install", Kind::Scripts, Need::Required, nullptr},
    {"uninstall", Kind::Scripts, Need::Required, nullptr},
};
// No key here has a fallback. An empty `names` table therefore gives ten errors, one a key, while
// a missing one gives a single error for `names` itself.
constexpr Field kNames[] = {
    {"install_folder", Kind::FileName, Need::Required, nullptr},
    {"install_log", Kind::FileName, Need::Required, nullptr},
    {"uninstall_log", Kind::FileName, Need::Required, nullptr},
    {"registry_key", Kind::RegistryKey, Need::Required, nullptr},
    {"stat_library", Kind::FileName, Need::Required, nullptr},
    {"helper_folder", Kind::SubFolder, Need::Required, nullptr},
    {"instance", Kind::Instance, Need::Required, nullptr},
    {"startup_value", Kind::Name, Need::Required, nullptr},
    {"app_window_class", Kind::Name, Need::Required, nullptr},
    {"uninstall_folder_prefix", Kind::NamePrefix, Need::Required, nullptr},
};
constexpr Field kEndpoints[] = {
    {"stat_dispatch_host", Kind::Host, Need::Default, ""},
    {"install_number_url", Kind::Url, Need::Default, ""},
};
// Certificate and key: a PEM pair or one PKCS#12 file; their password comes only from the environment.
constexpr Field kSigning[] = {
    {"certificate", Kind::File, Need::Optional, nullptr},
    {"key", Kind::File, Need::Optional, nullptr},
    {"pkcs12", Kind::File, Need::Optional, nullptr},
    {"timestamp_url", Kind::Url, Need::Default, ""},
    {"sign_payload_programs", Kind::Flag, Need::Default, "false"},
};
// The drawn skin images' colours; the defaults are those of Look.
constexpr Field kLook[] = {
    {"accent", Kind::Colour, Need::Default, "#3A78FF"},
    {"accent2", Kind::Colour, Need::Default, "#7056FA"},
    {"hero", Kind::Colours, Need::Default, "#286EFF #6854F5 #965CF0"},
    {"background", Kind::Colour, Need::Default, "#FFFFFF"},
    {"logo", Kind::File, Need::Optional, nullptr},
};
// Reading, defaults and the ManifestKeys listing all walk this table in its order. A new row is
// checked by its kind at once, but its value reaches the Manifest only when its path is also
// handled in Store or in the reader of that kind.
constexpr Field kTopLevel[] = {
    {"product", Kind::Record, Need::Required, nullptr, kProduct, std::size(kProduct)},
    {"output", Kind::FileName, Need::Default, "<name> Setup.exe"},
    {"icon", Kind::File, Need::Optional, nullptr},
    {"scripts", Kind::Record, Need::Required, nullptr, kScripts, std::size(kScripts)},
    {"payload", Kind::Payload, Need::Optional, nullptr},
    {"skin", Kind::Skin, Need::Required, nullptr},
    {"names", Kind::Record, Need::Required, nullptr, kNames, std::size(kNames)},
    {"scope", Kind::Scope, Need::Default, "machine"},
    {"nsis_switches", Kind::Flag, Need::Default, "false"},
    {"endpoints", Kind::Record, Need::Optional, nullptr, kEndpoints, std::size(kEndpoints)},
    {"texts", Kind::Texts, Need::Optional, nullptr},
    {"signing", Kind::Record, Need::Optional, nullptr, kSigning, std::size(kSigning)},
    {"look", Kind::Record, Need::Optional, nullptr, kLook, std::size(kLook)},
};

constexpr char kManifestName[] = "edition.lua";
// A manifest is a page of assignments: these bound a mistake (an endless loop, a huge string), not real use.
constexpr size_t kMemoryLimit = size_t(32) << 20;
// The count hook fires after this many Lua instructions, so its first call already ends the run.
constexpr int kInstructionLimit = 20000000;

// The type column of the ManifestKeys listing. Kinds not named here, such as Version or Url, are
// written as strings in the manifest and fall to the default.
const char* TypeWord(Kind kind) {
    switch (kind) {
        case Kind::Record:
        case Kind::Texts: return "table";
        case Kind::Language: return "integer";
        case Kind::Skin: return "folder or false";
        case Kind::Scripts: return "file or list of files";
        case Kind::File: return "file";
        case Kind::Payload: return "folder";
        case Kind::Flag: return "boolean";
        case Kind::Colour: return "colour";
        case Kind::Colours: return "colour or list of colours";
        default: return "string";
    }
}

// ---- The sandbox ----

// __newindex of the environment: the value goes to the manifest's table, the assigning line beside it.
int RecordAssignment(lua_State* L) {
    lua_Debug caller;
    int line = 0;
    // Level 0 is this C function itself, level 1 the code that made the assignment. If Lua has no
    // such information the line stays 0, which the diagnostics use for "no line".
    if (lua_getstack(L, 1, &caller) && lua_getinfo(L, "l", &caller)) line = caller.currentline;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // Stored raw in the values table, never in the environment. The environment stays empty, so a
    // second assignment to the same name comes through here as well, and its line replaces the
    // earlier one.
    lua_rawset(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    lua_pushinteger(L, line);
    lua_rawset(L, lua_upvalueindex(2));
    return 0;
}

// __index of the environment: what the manifest assigned so far, else the string library.
int ReadGlobal(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    // Only nil counts as not assigned, so a key set to false reads back as false. As the
    // manifest's own values are looked at first, a manifest that assigns `string` sees its own
    // value from then on. A name found in neither table reads as nil.
    if (!lua_isnil(L, -1)) return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

// A count hook, set by ReadManifest for the manifest's run. lua_error does not return: it unwinds
// to the lua_pcall there, where the message is reported like any other Lua error.
void StopRunaway(lua_State* L, lua_Debug*) {
    luaL_where(L, 0);  // the running Lua function: a hook has no frame of its own
    lua_pushstring(L, "the manifest runs too long (a loop that does not end?)");
    lua_concat(L, 2);
    lua_error(L);
}

// ---- Checks of single values: an empty result is a good value, else the reason ----

bool HasControl(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, hence
    // below 0x20, and every non-ASCII text would count as holding a control character.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The programs turn every text to UTF-16 as UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned lead = byte(at);
        // The lead byte's high bits give the sequence's length: 0xxxxxxx is 1, 110xxxxx 2,
        // 1110xxxx 3, 11110xxx 4. Anything else, a stray continuation byte included, gives 0 and
        // is refused.
        const size_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (size == 0 || at + size > text.size()) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9, the letter é.
        uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
        for (size_t i = 1; i < size; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80) return false;
            code = code << 6 | (byte(at + i) & 0x3F);
        }
        // The smallest code that needs each length, indexed by size. C0 80 decodes to 0, below
        // 0x80, and is refused as a longer form than necessary.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += size;
    }
    return true;
}

constexpr char kNotUtf8[] = "not UTF-8 text (save edition.lua as UTF-8)";

// Changes ASCII letters only and ignores the locale, which is enough to compare with the device
// names and leaves UTF-8 bytes alone.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The rules for one file name. With `whole` false the text is only the beginning of a name, so the
// rules on its end and on device names do not apply: what follows it will change both.
std::string CheckNamePart(const std::string& name, bool whole) {
    if (name.empty()) return "an empty name";
    if (name.size() > 255) return "a name longer than 255 bytes";
    if (HasControl(name)) return Quoted(name) + ": a control character in a name";
    if (name.find_first_of("<>:\"/\\|?*") != std::string::npos)
        return Quoted(name) + ": a name Windows cannot store (none of < > : \" / \\ | ? *)";
    if (!whole) return "";
    if (name.back() == '.' || name.back() == ' ')
        return Quoted(name) + ": a name Windows cannot store (it ends in a dot or space)";
    // Windows reserves device names with an extension too, so only the part before the first dot
    // counts: "nul.txt" gives "NUL" and "com1.log" gives "COM1", both refused, while "COM10" has
    // five characters and passes.
    const std::string stem = Upper(name.substr(0, name.find('.')));
    static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL"};
    const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                          stem[3] >= '1' && stem[3] <= '9';
    if (numbered || std::find(std::begin(kReserved), std::end(kReserved), stem) != std::end(kReserved))
        return Quoted(name) + ": a name Windows reserves for a device";
    return "";
}

// Returns one part more than there are separators, empty ones included: "a..b" gives "a", "", "b",
// and an empty text gives one empty part. The callers rely on this to notice doubled, leading or
// trailing separators.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The limit on length also protects the std::stoul calls that follow it, which throw on a number
// too large or on no digits.
bool AllDigits(const std::string& text, size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Also the parser: with `parts` given, the four numbers are stored as they are checked. A bad text
// may leave the first ones written, so Store passes `parts` only for a text that has passed
// before.
std::string CheckVersion(const std::string& text, std::array<uint16_t, 4>* parts) {
    const std::vector<std::string> numbers = Split(text, '.');
    bool good = numbers.size() == 4;
    for (size_t i = 0; good && i < 4; ++i) {
        good = AllDigits(numbers[i], 5) && std::stoul(numbers[i]) <= 65535;
        if (good && parts) (*parts)[i] = static_cast<uint16_t>(std::stoul(numbers[i]));
    }
    return good ? "" : Quoted(text) + " is not a version a.b.c.d with each part 0 to 65535";
}

std::string CheckInstance(const std::string& text) {
    const size_t slash = text.find('\\');
    const std::string scope = text.substr(0, slash == std::string::npos ? 0 : slash);
    const std::string guid = slash == std::string::npos ? "" : text.substr(slash + 1);
    // 38 characters are the braces and the 36 between them. Counted with the opening brace as 0,
    // the dashes stand at 9, 14, 19 and 24, which leaves groups of 8, 4, 4, 4 and 12 hex digits.
    // Without a backslash both halves are empty and the test fails.
    bool good =
        (scope == "Global" || scope == "Local") && guid.size() == 38 && guid.front() == '{' && guid.back() == '}';
    for (size_t i = 1; good && i < 37; ++i)
        good = (i == 9 || i == 14 || i == 19 || i == 24) ? guid[i] == '-' : IsHex(guid[i]);
    return good ? "" : Quoted(text) + " is not Global\\ or Local\\ followed by a {GUID}";
}

std::string CheckHost(const std::string& text) {
    if (text.empty()) return "";
    // Without a colon substr takes the whole text as the host. With several, everything after the
    // first is the port, so "a:1:2" fails because "1:2" is not all digits.
    const size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    bool good = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (good && colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        good = AllDigits(port, 5) && std::stoul(port) >= 1 && std::stoul(port) <= 65535;
    }
    return good ? "" : Quoted(text) + " is not a host name with an optional :port";
}

std::string CheckUrl(const std::string& text) {
    if (text.empty()) return "";
    const bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
    if (!scheme || text.find(' ') != std::string::npos || HasControl(text))
        return Quoted(text) + " is not an http:// or https:// address";
    return "";
}

// `what` completes the message "... is not ...". Every part must be a full file name by
// CheckNamePart, so a leading, trailing or doubled backslash is refused as an empty part.
std::string CheckJoined(const std::string& text, const char* what) {
    for (const std::string& part : Split(text, '\\')) {
        const std::string problem = part.empty() ? std::string("an empty part") : CheckNamePart(part, true);
        if (!problem.empty()) return Quoted(text) + " is not " + what + " (" + problem + ")";
    }
    return "";
}

// Looser than CheckJoined: the characters barred from file names are allowed in key names, and
// only length and control characters are checked.
std::string CheckRegistryKey(const std::string& text) {
    for (const std::string& part : Split(text, '\\'))
        if (part.empty() || part.size() > 255 || HasControl(part))
            return Quoted(text) + " is not a registry key (names of 1 to 255 characters joined by \\)";
    return "";
}

// The checks of kinds whose value is plain text, used for given values and for the defaults alike.
// Kinds with a reader of their own, such as File or Colour, reach the default branch and count as
// good here.
std::string CheckText(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::Name:
            if (text.empty()) return "must not be empty";
            [[fallthrough]];
        case Kind::Text: return HasControl(text) ? "a control character in " + Quoted(text) : "";
        case Kind::Version: return CheckVersion(text, nullptr);
        case Kind::FileName: return CheckNamePart(text, true);
        case Kind::NamePrefix: return CheckNamePart(text, false);
        case Kind::RegistryKey: return CheckRegistryKey(text);
        case Kind::SubFolder: return CheckJoined(text, "a folder path (file names joined by \\)");
        case Kind::Instance: return CheckInstance(text);
        case Kind::Host: return CheckHost(text);
        case Kind::Url: return CheckUrl(text);
        case Kind::Scope:
            return text == "machine" || text == "user"
                       ? ""
                       : Quoted(text) +
                             " is neither \"machine\" (all users, the default) nor \"user\" (the current "
                             "user only)";
        default: return "";
    }
}

// The edit distance (insertions, deletions and replacements) in a single row. `diagonal` keeps the
// previous row's value to the left, which row[j - 1] no longer holds by then. "verson" against
// "version" gives 1, the missing i.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Suggestion(const std::string& key, const std::vector<std::string>& known) {
    std::string best;
    // The most edits still worth suggesting, plus one because the comparison is strict. A key of 6
    // letters allows 2 edits, one of 12 allows 4. Of equally near names the first in the table
    // wins.
    size_t bestDistance = std::max<size_t>(2, key.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const size_t d = Distance(key, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

// ---- The walk over the evaluated manifest ----

// "product" and "name" make "product.name"; at the top a key is its own path.
std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Turns the evaluated Lua tables into a Manifest. Errors are collected rather than stopping the
// walk, so one run can report several mistakes. Values are read from the top of the Lua stack, and
// each method leaves the stack as it found it. Good for one Read, which moves the manifest out.
class Reader {
public:
    Reader(lua_State* L, const std::string& source, std::string shown, const fs::path& folder,
           const fs::path& libraryFolder, Diagnostics& diagnostics)
        : L_(L),
          shown_(std::move(shown)),
          folder_(fs::absolute(folder).lexically_normal()),
          shownFolder_(folder),
          libraryFolder_(libraryFolder),
          diagnostics_(diagnostics) {
        // The source's lines, numbered from 0 here and from 1 in Lua. Everything from "--" on is
        // cut, so that an assignment in a comment is not taken for the key's line.
        for (std::string& line : Split(source, '\n')) lines_.push_back(line.substr(0, line.find("--")));
        manifest_.folder = folder_;
        manifest_.texts.resize(static_cast<size_t>(pym::EditionText::Count));
        // Every engine text starts as its English wording; ReadTexts replaces the ones the
        // manifest gives. The index is the text's place in kEditionTexts.
        for (size_t i = 0; i < manifest_.texts.size(); ++i) manifest_.texts[i] = pym::kEditionTexts[i].english;
    }

    // The values table at valuesIndex, the lines of its keys at linesIndex.
    std::optional<Manifest> Read(int valuesIndex, int linesIndex) {
        // Made absolute, as both indices may be relative to the stack's top, which moves during
        // the walk.
        linesIndex_ = lua_absindex(L_, linesIndex);
        ReadRecord(kTopLevel, std::size(kTopLevel), lua_absindex(L_, valuesIndex), "", 0);
        // Only for a manifest without errors, since defaults are built from the product's name and
        // company and would add follow-on errors if those were bad. It can report errors itself,
        // hence the test for errors after it.
        if (errors_.empty()) ApplyDefaults(kTopLevel, std::size(kTopLevel), "");
        // In the order of the file, as the author reads it.
        std::stable_sort(errors_.begin(), errors_.end(),
                         [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
        for (Diagnostic& error : errors_) diagnostics_.Add(std::move(error.file), error.line, std::move(error.message));
        if (!errors_.empty()) return std::nullopt;
        return std::move(manifest_);
    }

private:
    void Error(int line, const std::string& path, const std::string& message) {
        errors_.push_back({shown_, line, path.empty() ? message : path + ": " + message});
    }

    // The line of a top-level key: Lua names the statement's last line, the key stands on or above it.
    int TopLine(const std::string& key) {
        lua_pushstring(L_, key.c_str());
        lua_rawget(L_, linesIndex_);
        const int last = static_cast<int>(lua_tointeger(L_, -1));
        lua_pop(L_, 1);
        for (int line = std::min<int>(last, static_cast<int>(lines_.size())); line >= 1; --line)
            if (AssignsKey(lines_[line - 1], key, true)) return line;
        return last;
    }

    // A nested key's line: the last statement "product.version = ..." that sets it, else the first line from its
    // table's on that assigns it (one key to a line, or a few).
    int NestedLine(const std::string& path, const std::string& key, int from) {
        // Such a statement changes the inner table directly and never passes the environment's
        // __newindex, so no line was recorded and the source has to be searched. From the end
        // upwards, because the last assignment is the one in force.
        for (int line = static_cast<int>(lines_.size()); line > from; --line)
            if (AssignsKey(lines_[line - 1], path, true)) return line;
        for (int line = std::max(from, 1); line <= static_cast<int>(lines_.size()); ++line)
            if (AssignsKey(lines_[line - 1], key, false)) return line;
        return from;
    }

    static bool IsWordChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    // Looks for the key followed by '=' but not '=='. With atStart only blanks may stand before
    // it; otherwise it must not be the tail of a longer word or of a dotted path, so "name" is not
    // found in "filename = " or "product.name = ".
    static bool AssignsKey(const std::string& line, const std::string& key, bool atStart) {
        for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
            const std::string before = line.substr(0, at);
            if (atStart ? before.find_first_not_of(" \t") != std::string::npos
                        : (at > 0 && (IsWordChar(line[at - 1]) || line[at - 1] == '.')))
                continue;
            size_t next = line.find_first_not_of(" \t", at + key.size());
            if (next != std::string::npos && line[next] == '=' && (next + 1 >= line.size() || line[next + 1] != '='))
                return true;
        }
        return false;
    }

    // The string keys of the table at index, sorted, with an error for each other key.
    std::vector<std::string> Keys(int index, const std::string& path, int line) {
        std::vector<std::string> keys;
        lua_pushnil(L_);
        // lua_next needs the previous key left on the stack, so only the value is popped each
        // time. The type is tested before Text because lua_tolstring would turn a number key into
        // a string in place and confuse the traversal.
        while (lua_next(L_, index)) {
            if (lua_type(L_, -2) == LUA_TSTRING)
                keys.push_back(Text(-2));
            else
                Error(line, path, std::string("a ") + luaL_typename(L_, -2) + " key where names are expected");
            lua_pop(L_, 1);
        }
        // Lua gives no fixed order for a table's keys; sorting makes the errors come out the same
        // on each run.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Two passes over one table: first the keys it has that `fields` does not know, then each
    // known field in the order of the rows. `index` must be absolute because values are pushed
    // while it is in use.
    void ReadRecord(const Field* fields, size_t count, int index, const std::string& path, int line) {
        std::vector<std::string> known;
        for (size_t i = 0; i < count; ++i) known.push_back(fields[i].key);
        for (const std::string& key : Keys(index, path, line)) {
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            Error(path.empty() ? TopLine(key) : NestedLine(Join(path, key), key, line), "",
                  "unknown key " + Quoted(Join(path, key)) + Suggestion(key, known));
        }
        for (size_t i = 0; i < count; ++i) {
            const Field& field = fields[i];
            lua_getfield(L_, index, field.key);
            if (lua_isnil(L_, -1)) {
                if (field.need == Need::Required)
                    Error(line, "", "missing required key " + Quoted(Join(path, field.key)));
            } else {
                const int keyLine =
                    path.empty() ? TopLine(field.key) : NestedLine(Join(path, field.key), field.key, line);
                ReadValue(field, Join(path, field.key), keyLine);
                // Recorded whether or not the value was good. CheckSigning can therefore tell a
                // key that was given with a bad file from one left out, and ApplyDefaults passes
                // over it.
                given_.push_back(Join(path, field.key));
            }
            // Removes what lua_getfield pushed. This is right only if ReadValue left the stack
            // balanced, on its error paths too.
            lua_pop(L_, 1);
        }
    }

    // A string of the stack whole, a '\0' in it included (the checks refuse it).
    std::string Text(int index) {
        size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        return std::string(text, length);
    }

    // Compares the exact type, so Lua's own conversion does not apply: `version = 1.2` is a number
    // and is refused where a string is wanted.
    bool Expect(int type, const std::string& path, int line, const char* what) {
        if (lua_type(L_, -1) == type) return true;
        Error(line, path, std::string(what) + " expected, got " + luaL_typename(L_, -1));
        return false;
    }

    // The value on the stack's top, checked by its field's kind and stored.
    void ReadValue(const Field& field, const std::string& path, int line) {
        switch (field.kind) {
            case Kind::Record:
                if (!Expect(LUA_TTABLE, path, line, "a table")) return;
                // Must come before the nested ReadRecord: Store and the flag branch below write
                // through manifest_.signing, which is empty until then. Its presence also records
                // that the edition has a signing table.
                if (path == "signing") manifest_.signing.emplace();
                ReadRecord(field.fields, field.count, lua_gettop(L_), path, line);
                if (path == "signing") CheckSigning(line);
                return;
            case Kind::Texts:
                if (Expect(LUA_TTABLE, path, line, "a table")) ReadTexts(lua_gettop(L_), path, line);
                return;
            case Kind::Language: return ReadLanguage(path, line);
            case Kind::Flag:
                if (!Expect(LUA_TBOOLEAN, path, line, "true or false")) return;
                if (path == "signing.sign_payload_programs")
                    manifest_.signing->signPayloadPrograms = lua_toboolean(L_, -1);
                if (path == "nsis_switches") manifest_.nsisSwitches = lua_toboolean(L_, -1);
                return;
            case Kind::Scripts: return ReadScripts(path, line);
            case Kind::Colour:
            case Kind::Colours: return ReadColours(field.kind, path, line);
            case Kind::Skin:
                // `skin = false` is the explicit way to have none: manifest_.skin is left
                // untouched. Since the key is required, leaving it out is an error, and `true` is
                // refused just below.
                if (lua_type(L_, -1) == LUA_TBOOLEAN && !lua_toboolean(L_, -1)) return;
                if (lua_type(L_, -1) != LUA_TSTRING) {
                    Error(line, path, std::string("a folder or false expected, got ") + luaL_typename(L_, -1));
                    return;
                }
                break;
            default:
                if (!Expect(LUA_TSTRING, path, line, "a string")) return;
        }
        const std::string text = Text(-1);
        // Before any other use of the text: Resolve hands it to u8path, and the later checks quote
        // it in their messages.
        if (!IsUtf8(text)) return Error(line, path, kNotUtf8);
        switch (field.kind) {
            case Kind::File:
            case Kind::Payload:
            case Kind::Skin: {
                const std::optional<fs::path> resolved = Resolve(text, field.kind == Kind::File, path, line);
                std::error_code error;
                if (resolved && field.kind == Kind::Payload && fs::is_empty(*resolved, error)) {
                    Error(line, path, Quoted(text) + ": the folder is empty (leave payload out for none)");
                    return;
                }
                Store(path, resolved);
                return;
            }
            default: break;
        }
        const std::string problem = CheckText(field.kind, text);
        if (!problem.empty()) return Error(line, path, problem);
        Store(path, text);
    }

    // One way to name the signer: a certificate with its key, or a PKCS#12 file holding both.
    void CheckSigning(int line) {
        // By the keys given: a file that is not there has its own error already.
        const auto given = [&](const char* key) {
            return std::find(given_.begin(), given_.end(), std::string("signing.") + key) != given_.end();
        };
        // Exactly one of the two ways passes: pkcs12 alone, or certificate and key together. The
        // branches below report a mixture, then nothing at all, then half a pair.
        const bool pkcs12 = given("pkcs12"), certificate = given("certificate"), key = given("key");
        if (pkcs12 && (certificate || key))
            Error(line, "signing", "either pkcs12 or certificate and key, not both");
        else if (!pkcs12 && !certificate && !key)
            Error(line, "signing", "certificate and key, or pkcs12, expected");
        else if (!pkcs12 && !(certificate && key))
            Error(line, "signing", key ? "a key without its certificate" : "a certificate without its key");
    }

    // One "#RRGGBB" colour, or (Colours) one or a list of two or three, into the look.
    void ReadColours(Kind kind, const std::string& path, int line) {
        std::vector<std::string> texts;
        bool list = false;
        if (lua_type(L_, -1) == LUA_TSTRING) {
            texts.push_back(Text(-1));
        } else if (kind == Kind::Colours && lua_type(L_, -1) == LUA_TTABLE) {
            list = true;
            const int table = lua_gettop(L_);
            const size_t length = lua_rawlen(L_, table);
            size_t count = 0;
            // Counts all entries, named ones included. Only when that equals the length are the
            // entries exactly 1 to length; {"#286EFF", "#6854F5", x = 1} has 3 entries and length
            // 2, so the loop below is skipped and the list refused.
            for (lua_pushnil(L_); lua_next(L_, table); lua_pop(L_, 1)) ++count;
            for (size_t i = 1; count == length && i <= length; ++i) {
                lua_rawgeti(L_, table, static_cast<int>(i));
                if (lua_type(L_, -1) == LUA_TSTRING) texts.push_back(Text(-1));
                lua_pop(L_, 1);
            }
            if (texts.size() != length || length < 2 || length > 3)
                return Error(line, path, "a list of two or three colours expected, as {\"#2F6FED\", \"#6C4FF6\"}");
        } else {
            return Error(line, path,
                         std::string(kind == Kind::Colours ? "a colour or a list of colours" : "a colour") +
                             " expected, got " + luaL_typename(L_, -1));
        }
        std::vector<Rgb> colours;
        for (const std::string& text : texts) {
            const std::optional<Rgb> colour = ParseColour(text);
            if (!colour) return Error(line, path, Quoted(text) + " is not a colour \"#RRGGBB\" (as \"#2F6FED\")");
            colours.push_back(*colour);
        }
        Look& look = manifest_.look;
        // A single colour is stored as a list of one, so `hero` has the same type either way.
        if (path == "look.hero") look.hero = list ? colours : std::vector<Rgb>{colours[0]};
        if (path == "look.accent") look.accent = colours[0];
        if (path == "look.accent2") look.accent2 = colours[0];
        if (path == "look.background") look.background = colours[0];
    }

    void ReadLanguage(const std::string& path, int line) {
        // A value of another type becomes -1 and fails the range test below, so there is one
        // message for both mistakes.
        const lua_Number number = lua_type(L_, -1) == LUA_TNUMBER ? lua_tonumber(L_, -1) : -1;
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // as well. The cast to int runs only for a number already in range, and it catches
        // fractions such as 1033.5.
        if (!(number >= 0 && number <= 0xFFFF) || number != static_cast<lua_Number>(static_cast<int>(number))) {
            Error(line, path, "a language id 0 to 0xFFFF expected (0x0409 English, 0x0804 Chinese)");
            return;
        }
        manifest_.product.language = static_cast<uint16_t>(number);
    }

    void ReadScripts(const std::string& path, int line) {
        std::vector<std::string> names;
        if (lua_type(L_, -1) == LUA_TSTRING) {
            names.push_back(Text(-1));
        } else if (lua_type(L_, -1) == LUA_TTABLE) {
            const int list = lua_gettop(L_);
            const size_t length = lua_rawlen(L_, list);
            // Starts false for an empty table, so a list must name at least one file. The loop
            // below then refuses entries that are no strings, keys that are no numbers and more
            // entries than the length; the one after it fetches 1 to length in order.
            bool sequence = length > 0;
            lua_pushnil(L_);
            for (size_t count = 0; lua_next(L_, list); lua_pop(L_, 1)) {
                sequence =
                    sequence && lua_type(L_, -1) == LUA_TSTRING && ++count <= length && lua_type(L_, -2) == LUA_TNUMBER;
            }
            for (size_t i = 1; sequence && i <= length; ++i) {
                lua_rawgeti(L_, list, static_cast<int>(i));
                sequence = lua_type(L_, -1) == LUA_TSTRING;
                if (sequence) names.push_back(Text(-1));
                lua_pop(L_, 1);
            }
            if (!sequence) return Error(line, path, "a list of file names expected, as {\"a.lua\", \"b.lua\"}");
        } else {
            return Error(line, path, std::string("a file or a list of files expected, got ") + luaL_typename(L_, -1));
        }
        std::vector<ScriptFile> files;
        for (const std::string& name : names) {
            // std::size counts the terminating zero of the prefix array, hence the -1. A name with
            // the prefix is looked up in the library, any other relative to the edition folder.
            if (name.compare(0, std::size(kLibraryPrefix) - 1, kLibraryPrefix) == 0) {
                if (const std::optional<fs::path> found = LibraryScript(name, line)) files.push_back({*found, name});
                continue;
            }
            const std::optional<fs::path> resolved = Resolve(name, true, path, line);
            if (resolved)
                files.push_back({*resolved, (shownFolder_ / fs::u8path(name)).lexically_normal().generic_u8string()});
        }
        // A name that did not resolve has added its error already, so an incomplete list is
        // dropped without another one.
        if (files.size() != names.size()) return;
        EditionScripts& scripts = manifest_.scripts;
        (path == "scripts.settings"  ? scripts.settings
         : path == "scripts.install" ? scripts.install
                                     : scripts.uninstall) = files;
    }

    // "@pym/NAME.lua": NAME.lua of the library folder (a plain file name, no folders).
    std::optional<fs::path> LibraryScript(const std::string& name, int line) {
        // Compared with the names listed from the folder instead of being joined to it first. An
        // entry there is a single file name, so "sub/a.lua" or "../a.lua" matches nothing, and
        // upper and lower case must agree even where the file system ignores them. The same list
        // serves the error message.
        const std::string file = name.substr(std::size(kLibraryPrefix) - 1);
        std::vector<std::string> known;
        std::error_code error;
        for (fs::directory_iterator it(libraryFolder_, error), end; !error && it != end; it.increment(error)) {
            const std::string entry = it->path().filename().u8string();
            if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".lua") == 0 && it->is_regular_file(error))
                known.push_back(entry);
        }
        std::sort(known.begin(), known.end());
        if (std::find(known.begin(), known.end(), file) != known.end()) return libraryFolder_ / fs::u8path(file);
        std::string listed;
        for (const std::string& entry : known) listed += (listed.empty() ? "" : ", ") + entry;
        Error(line, "",
              "no library script " + Quoted(name) +
                  (known.empty() ? " (no library in " + Quoted(libraryFolder_.generic_u8string()) + ")"
                                 : " (the library has: " + listed + ")"));
        return std::nullopt;
    }

    void ReadTexts(int index, const std::string& path, int line) {
        std::vector<std::string> known;
        for (const pym::EditionTextInfo& info : pym::kEditionTexts) known.push_back(info.key);
        for (const std::string& key : Keys(index, path, line)) {
            const int keyLine = NestedLine(Join(path, key), key, line);
            const auto found = std::find(known.begin(), known.end(), key);
            if (found == known.end()) {
                Error(keyLine, "", "unknown key " + Quoted(Join(path, key)) + Suggestion(key, known));
                continue;
            }
            lua_getfield(L_, index, key.c_str());
            // The texts later act as format strings, so a replacement must be a string with the
            // same placeholders as the English one. The lists are compared item by item: the order
            // and the exact spelling count, and "%d %s" does not stand in for "%s %d".
            if (Expect(LUA_TSTRING, Join(path, key), keyLine, "a string")) {
                const std::string text = Text(-1);
                if (!IsUtf8(text)) {
                    Error(keyLine, Join(path, key), kNotUtf8);
                    lua_pop(L_, 1);
                    continue;
                }
                const size_t at = static_cast<size_t>(found - known.begin());
                const auto own = TextPlaceholders(text);
                const auto english = TextPlaceholders(pym::kEditionTexts[at].english);
                if (!own)
                    Error(keyLine, Join(path, key), "a '%' that starts no placeholder (write %% for a percent sign)");
                else if (*own != *english)
                    Error(keyLine, Join(path, key),
                          "placeholders " + Listed(*own) + " where the text takes " + Listed(*english));
                else
                    manifest_.texts[at] = text;
            }
            lua_pop(L_, 1);
        }
    }

    static std::string Listed(const std::vector<std::string>& items) {
        if (items.empty()) return "none";
        std::string text;
        for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
        return text;
    }

    // A path with forward slashes that exists: relative to the edition folder, or absolute (an edition may share
    // files with another, or take what a build made elsewhere).
    std::optional<fs::path> Resolve(const std::string& text, bool file, const std::string& path, int line) {
        const char* problem = nullptr;
        if (text.empty())
            problem = "an empty path";
        else if (text.find('\\') != std::string::npos)
            problem = "a path with '\\' (write / between folders)";
        if (problem) {
            Error(line, path, Quoted(text) + ": " + problem);
            return std::nullopt;
        }
        // Joining an absolute path to a folder yields the absolute path itself, which is how both
        // forms work with one expression.
        const fs::path resolved = (folder_ / fs::u8path(text)).lexically_normal();
        std::error_code error;
        // One status call answers both questions below, whether the path exists and whether it is
        // of the right type.
        const fs::file_status status = fs::status(resolved, error);
        if (!fs::exists(status)) {
            Error(line, path, Quoted(text) + ": no such " + (file ? "file" : "folder"));
            return std::nullopt;
        }
        if (file ? !fs::is_regular_file(status) : !fs::is_directory(status)) {
            Error(line, path, Quoted(text) + (file ? ": not a file" : ": not a folder"));
            return std::nullopt;
        }
        return resolved;
    }

    // The overload for resolved files and folders. An empty optional means that Resolve has
    // reported the problem, so nothing is stored.
    void Store(const std::string& path, const std::optional<fs::path>& resolved) {
        if (!resolved) return;
        if (path == "icon") manifest_.icon = resolved;
        if (path == "payload") manifest_.payload = resolved;
        if (path == "skin") manifest_.skin = resolved;
        if (path == "signing.certificate") manifest_.signing->certificate = resolved;
        if (path == "signing.key") manifest_.signing->key = resolved;
        if (path == "signing.pkcs12") manifest_.signing->pkcs12 = resolved;
        if (path == "look.logo") manifest_.look.logo = resolved;
    }

    // The overload for checked text; a std::string picks it over the one above as the exact match.
    // A path that is neither in the map nor handled after it is silently ignored, so a new text
    // key needs an entry here.
    void Store(const std::string& path, const std::string& text) {
        const std::map<std::string, std::string*> targets = {
            {"product.name", &manifest_.product.name},
            {"product.company", &manifest_.product.company},
            {"product.copyright", &manifest_.product.copyright},
            {"product.version", &manifest_.product.version},
            {"product.description", &manifest_.product.description},
            {"output", &manifest_.output},
            {"scope", &manifest_.scope},
            {"names.install_folder", &manifest_.names.installFolder},
            {"names.install_log", &manifest_.names.installLog},
            {"names.uninstall_log", &manifest_.names.uninstallLog},
            {"names.registry_key", &manifest_.names.registryKey},
            {"names.stat_library", &manifest_.names.statLibrary},
            {"names.helper_folder", &manifest_.names.helperFolder},
            {"names.instance", &manifest_.names.instance},
            {"names.startup_value", &manifest_.names.startupValue},
            {"names.app_window_class", &manifest_.names.appWindowClass},
            {"names.uninstall_folder_prefix", &manifest_.names.uninstallFolderPrefix},
            {"endpoints.stat_dispatch_host", &manifest_.endpoints.statDispatchHost},
            {"endpoints.install_number_url", &manifest_.endpoints.installNumberUrl},
        };
        const auto target = targets.find(path);
        if (target != targets.end()) *target->second = text;
        // The test is needed for defaults: ApplyDefaults also goes through the keys of a signing
        // table that was left out, and then there is no structure to write to.
        if (path == "signing.timestamp_url" && manifest_.signing) manifest_.signing->timestampUrl = text;
        // The text has passed the same check already; this second run is there to fill in the four
        // numbers.
        if (path == "product.version") CheckVersion(text, &manifest_.product.versionParts);
    }

    // The fallbacks of the table for every key left out, "<name>" and "<company>" the product's.
    void ApplyDefaults(const Field* fields, size_t count, const std::string& path) {
        for (size_t i = 0; i < count; ++i) {
            const Field& field = fields[i];
            const std::string key = Join(path, field.key);
            // Goes into a nested table even if the manifest left it out, so the defaults of its
            // keys still apply. The record itself has no fallback and is skipped by the test that
            // follows.
            if (field.kind == Kind::Record) ApplyDefaults(field.fields, field.count, key);
            // Flags and colours have their defaults in the manifest's structures.
            if (field.need != Need::Default || field.kind == Kind::Flag || field.kind == Kind::Colour ||
                field.kind == Kind::Colours || std::find(given_.begin(), given_.end(), key) != given_.end())
                continue;
            if (field.kind == Kind::Language) {
                // Base 0 lets the prefix decide, so "0x0409" is read as hexadecimal and gives
                // 1033.
                manifest_.product.language = static_cast<uint16_t>(std::stoul(field.fallback, nullptr, 0));
                continue;
            }
            std::string text = field.fallback;
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"<name>", manifest_.product.name},
                                              {"<company>", manifest_.product.company}}) {
                for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
            }
            const std::string problem = CheckText(field.kind, text);
            if (!problem.empty()) Error(0, key, "the default " + problem + "; set " + key);
            Store(key, text);
        }
    }

    // Borrowed from ReadManifest, whose LuaStatePtr must outlive the Reader.
    lua_State* L_;
    std::string shown_;
    fs::path folder_;
    // The folder as the caller gave it, kept for the script names shown in messages; folder_ is
    // its absolute form for opening files.
    fs::path shownFolder_;
    fs::path libraryFolder_;
    Diagnostics& diagnostics_;
    std::vector<std::string> lines_;
    // The full paths of the keys found in the manifest, as "signing.key", filled by ReadRecord.
    std::vector<std::string> given_;
    // A slot in the stack frame of the function that called Read, so it means nothing after that
    // call.
    int linesIndex_ = 0;
    std::vector<Diagnostic> errors_;
    Manifest manifest_;
};

// Carries the reader into a Lua C function and the result out of it, since such a function can
// receive only Lua values. It lives in ReadManifest's frame and is passed as a light userdata,
// which Lua neither copies nor frees.
struct ReadCall {
    Reader reader;
    std::optional<Manifest> result;
};

// Arguments: the ReadCall, the values table, the lines table.
int ProtectedRead(lua_State* L) {
    auto* call = static_cast<ReadCall*>(lua_touserdata(L, 1));
    // In this function's own stack frame the arguments are numbered from 1, so the values table is
    // 2 and the lines table 3.
    call->result = call->reader.Read(2, 3);
    return 0;
}

// Lists the rows in table order, each record followed by its own keys, and a Texts key followed by
// one entry for each engine text. product.language becomes "integer" with the need `default
// "0x0409"`; the fallbacks are shown with "<name>" and "<company>" unfilled.
void AddKeys(const Field* fields, size_t count, const std::string& path, std::vector<ManifestKeyInfo>& keys) {
    for (size_t i = 0; i < count; ++i) {
        const Field& f = fields[i];
        const std::string key = Join(path, f.key);
        const std::string need = f.need == Need::Required   ? "required"
                                 : f.need == Need::Optional ? "optional"
                                                            : std::string("default \"") + f.fallback + "\"";
        keys.push_back({key, TypeWord(f.kind), need});
        if (f.kind == Kind::Record) AddKeys(f.fields, f.count, key, keys);
        if (f.kind == Kind::Texts)
            for (const pym::EditionTextInfo& text : pym::kEditionTexts)
                keys.push_back({key + "." + text.key, "string", std::string("default \"") + text.english + "\""});
    }
}

}  // namespace

// Returns the printf placeholders in order, each spelled in full: "%d of %s, 100%%" gives "%d" and
// "%s". Null means a '%' that begins none, which an empty list does not: that is a text without
// placeholders.
std::optional<std::vector<std::string>> TextPlaceholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        if (text.compare(at, 2, "%%") == 0) {
            at += 2;
            continue;
        }
        // Skips flags, width, precision and the h and l modifiers to reach the conversion letter.
        // In "50% off" the blank counts as a flag, the letter is then 'o', which is not accepted,
        // and the text is refused. A '%' at the very end finds no letter at all.
        const size_t end = text.find_first_not_of("-+ #0123456789.hl", at + 1);
        if (end == std::string::npos || std::string("sdufxXc").find(text[end]) == std::string::npos)
            return std::nullopt;
        found.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return found;
}

std::vector<ManifestKeyInfo> ManifestKeys() {
    std::vector<ManifestKeyInfo> keys;
    AddKeys(kTopLevel, std::size(kTopLevel), "", keys);
    return keys;
}

std::optional<Manifest> ReadManifest(const fs::path& editionFolder, Diagnostics& diagnostics,
                                     const fs::path& libraryFolder) {
    const std::string shown = (editionFolder / kManifestName).generic_u8string();
    try {
        const std::optional<std::string> source = ReadLuaSource(editionFolder / kManifestName, shown, diagnostics);
        // ReadLuaSource has already added the reason.
        if (!source) return std::nullopt;
        LuaStatePtr state = NewLuaState(kMemoryLimit);
        lua_State* L = state.get();
        if (!L) {
            diagnostics.Add(shown, 0, "not enough memory to read the manifest");
            return std::nullopt;
        }
        lua_newtable(L);  // 1: the manifest's values
        lua_newtable(L);  // 2: the line of each
        lua_newtable(L);  // 3: what the manifest may read besides its own values
        // The last argument 0 keeps the library out of the state's globals. It stays on the stack
        // and goes into table 3, where ReadGlobal finds it.
        luaL_requiref(L, "string", luaopen_string, 0);
        lua_setfield(L, 3, "string");
        lua_newtable(L);  // the environment, empty for good: every assignment goes through __newindex
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        // The closure takes copies of the references to tables 1 and 2 as its upvalues, so both
        // closures share the values table with the walk later on. Upvalue 1 is that table in each;
        // upvalue 2 is the lines here and the readable names in ReadGlobal.
        lua_pushcclosure(L, RecordAssignment, 2);
        lua_setfield(L, -2, "__newindex");
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_pushcclosure(L, ReadGlobal, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        if (!LoadLuaSource(L, *source, shown, diagnostics)) return std::nullopt;
        // Brings the environment above the chunk, as lua_setupvalue pops the new value from the
        // top. Without this exchange of _ENV the chunk would write to the state's ordinary globals
        // and nothing would be recorded.
        lua_insert(L, -2);
        lua_setupvalue(L, -2, 1);  // the chunk's _ENV
        // In force only while the manifest itself runs; it is taken off again before the status is
        // looked at.
        lua_sethook(L, StopRunaway, LUA_MASKCOUNT, kInstructionLimit);
        const int status = lua_pcall(L, 0, 0, 0);
        lua_sethook(L, nullptr, 0, 0);
        if (status != LUA_OK) {
            // Told apart because the ceiling of kMemoryLimit is the builder's own and Lua's text
            // would name no line. Other errors carry "tag:LINE:", which AddLuaError turns into the
            // file and line.
            if (status == LUA_ERRMEM)
                diagnostics.Add(shown, 0, "the manifest uses too much memory");
            else
                AddLuaError(diagnostics, shown, lua_tostring(L, -1) ? lua_tostring(L, -1) : "the manifest failed");
            return std::nullopt;
        }
        // The walk reads through Lua's API, whose errors (memory at the ceiling) need a protected call.
        ReadCall call{Reader(L, *source, shown, editionFolder, libraryFolder, diagnostics), std::nullopt};
        lua_pushcfunction(L, ProtectedRead);
        lua_pushlightuserdata(L, &call);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        // Three arguments and no results; what was read comes back through `call`. A failure here
        // is Lua's own, while mistakes in the manifest leave the status good and call.result
        // empty, with their diagnostics added by Read.
        const int read = lua_pcall(L, 3, 0, 0);
        if (read != LUA_OK) {
            diagnostics.Add(shown, 0,
                            read == LUA_ERRMEM ? "the manifest uses too much memory" : "cannot read the manifest");
            return std::nullopt;
        }
        return std::move(call.result);
    } catch (const std::exception& error) {  // the file system's errors, memory
        diagnostics.Add(shown, 0, std::string("cannot read the manifest: ") + error.what());
        return std::nullopt;
    }
}

}  // namespace pymbuild
