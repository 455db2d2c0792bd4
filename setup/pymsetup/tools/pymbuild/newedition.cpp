// Fills the edition template and writes it into a new folder, refusing every write that could leave the folder.
#include "newedition.h"

#include <random>

#include "editionbuild.h"
#include "zipwriter.h"

namespace pymbuild {

namespace fs = std::filesystem;

namespace {

// Escapes one value for the kind of file it goes into, so a name cannot end a Lua string or break
// XML: "A & B" becomes "A &amp; B" in .xml, while .txt and .md take it unchanged. Line breaks pass
// through here; NewEdition refuses control characters before anything is filled.
std::string Escaped(const std::string& value, const std::string& extension) {
    std::string out;
    for (char c : value) {
        if (extension == ".lua" && (c == '\\' || c == '"'))
            out += std::string("\\") + c;
        else if (extension == ".xml" && c == '&')
            out += "&amp;";
        else if (extension == ".xml" && c == '<')
            out += "&lt;";
        else if (extension == ".xml" && c == '>')
            out += "&gt;";
        else if (extension == ".xml" && c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string NewGuid() {
    std::random_device random;
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    // The top two bits become 10, the standard variant, so the first digit of the fourth group is
    // 8, 9, A or B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string guid = "{";
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
        guid += kHex[bytes[i] >> 4];
        guid += kHex[bytes[i] & 15];
    }
    return guid + "}";
}

// The first thing on the way from `folder` to `file` (both included) that a write must not go through: a link, or
// a file where a folder belongs. Empty when there is none.
std::string PathProblem(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    fs::path at = folder;
    for (const fs::path& part : file.lexically_relative(folder)) {
        at /= part;
        // symlink_status looks at the link itself; status would follow it and the link test below
        // could not fire.
        const fs::file_status status = fs::symlink_status(at, error);
        // Nothing can exist below a missing part, so the walk ends here and the rest is free to be
        // created.
        if (!fs::exists(status)) return "";
        if (fs::is_symlink(status)) return at.generic_u8string() + ": a link (new writes no file through a link)";
        // The last part may be an existing regular file, which gets replaced; the parts before it
        // must be folders.
        const bool last = at == file;
        if (last ? !fs::is_regular_file(status) : !fs::is_directory(status))
            return at.generic_u8string() + (last ? ": not a file" : ": not a folder");
    }
    return "";
}

}  // namespace

TemplateValues ValuesFor(const std::string& name, const std::optional<std::string>& company, int64_t unixTime) {
    TemplateValues v;
    v.name = name;
    // Only ASCII letters and digits are kept: "My App 2" gives "MyApp2". A name with none of them
    // falls back to a fixed id, so the id is never empty.
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) v.id += c;
    if (v.id.empty()) v.id = "MyApp";
    // A company given as an empty string stays empty; only an absent one gets the default.
    v.company = company ? *company : name + " Developers";
    v.guid = NewGuid();
    // A ZIP date keeps the years since 1980 above its low nine bits, so 44 there gives 2024.
    v.year = std::to_string(1980 + (ZipTimeFromUnix(unixTime).date >> 9));
    return v;
}

// The match is case-sensitive. Files with other extensions are copied byte for byte.
bool IsTemplateText(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".lua" || extension == ".xml" || extension == ".txt" || extension == ".md";
}

// Works in one pass from left to right and never rescans inserted text, so a name that itself
// contains "{{guid}}" stays as typed. Unknown placeholders are left as they are.
std::string FillPlaceholders(const std::string& text, const TemplateValues& values, const std::string& extension) {
    const std::pair<const char*, const std::string*> known[] = {{"{{name}}", &values.name},
                                                                {"{{id}}", &values.id},
                                                                {"{{company}}", &values.company},
                                                                {"{{guid}}", &values.guid},
                                                                {"{{year}}", &values.year}};
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t open = text.find("{{", at);
        if (open == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        bool replaced = false;
        for (const auto& [key, value] : known) {
            if (text.compare(open, std::char_traits<char>::length(key), key) != 0) continue;
            out += Escaped(*value, extension);
            at = open + std::char_traits<char>::length(key);
            replaced = true;
            break;
        }
        if (!replaced) {  // one brace on: "{{{name}}}" holds a placeholder after it
            // With the name Foo, "{{{name}}}" fails to match at 0, emits one brace, matches at 1
            // and ends as "{Foo}".
            out += '{';
            at = open + 1;
        }
    }
    return out;
}

// Runs all checks on names and targets before the first write. A read or write failure after that
// returns false but leaves the earlier files in place, listed in `written`.
bool NewEdition(const NewEditionOptions& options, Diagnostics& diagnostics, std::vector<fs::path>& written) {
    written.clear();
    // The list may already hold entries from the caller, so only growth beyond this count means
    // failure.
    const size_t before = diagnostics.List().size();
    const fs::path folder = fs::absolute(options.folder).lexically_normal();
    const std::string shown = options.folder.generic_u8string();
    std::error_code error;
    if (!fs::is_directory(options.templateFolder, error)) {
        diagnostics.Add(options.templateFolder.generic_u8string(), 0,
                        "no template folder here (--template DIR names another)");
        return false;
    }
    std::vector<ZipSource> files;
    if (!FolderFiles(options.templateFolder, diagnostics, files)) return false;
    // The link is not followed, so a link to a folder is refused as "not a folder" too. A missing
    // folder passes and is created later.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        diagnostics.Add(shown, 0, "not a folder");
        return false;
    }
    if (fs::is_directory(status) && !fs::is_empty(folder, error) && !options.force) {
        diagnostics.Add(shown, 0, "the folder is not empty (--force writes the template into it)");
        return false;
    }
    // "." and "dir/" name the folder too.
    const fs::path last = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    // "out/demo/" has no filename after normalising, so its parent supplies "demo". A root folder
    // yields an empty name, which is refused below unless one is given.
    const std::string name = options.name ? *options.name : last.u8string();
    // This copy serves only the character check; ValuesFor gets the optional itself, so it can
    // still tell absent from empty.
    const std::string company = options.company.value_or("");
    if (name.empty()) diagnostics.Add("pymbuild", 0, "--name: the edition needs a name");
    for (const std::string* text : {&name, &company})
        for (char c : *text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                // The unsigned cast keeps UTF-8 bytes from counting as negative and so as control
                // characters. The break limits this to one report per text.
                diagnostics.Add("pymbuild", 0, "a control character in the name or company");
                break;
            }
    for (const ZipSource& file : files) {
        // Every target is checked before giving up, so one run reports all the blocked paths.
        const std::string problem = PathProblem(folder, folder / fs::u8path(file.name));
        if (!problem.empty())
            diagnostics.Add(problem.substr(0, problem.find(": ")), 0, problem.substr(problem.find(": ") + 2));
    }
    if (diagnostics.List().size() != before) return false;

    // Built once, so all files of the edition share the same guid.
    const TemplateValues values = ValuesFor(name, options.company, options.unixTime);
    for (const ZipSource& file : files) {
        std::string text;
        if (!ReadWholeFile(file.file, text)) {
            diagnostics.Add(file.file.generic_u8string(), 0, "cannot be read");
            return false;
        }
        if (IsTemplateText(file.file)) text = FillPlaceholders(text, values, file.file.extension().string());
        const fs::path target = folder / fs::u8path(file.name);
        std::string problem;
        fs::create_directories(target.parent_path(), error);
        if (!WriteFileAtomically(target, std::vector<uint8_t>(text.begin(), text.end()), problem)) {
            diagnostics.Add(target.generic_u8string(), 0, problem);
            return false;
        }
        // Recorded only after a successful write, and relative to the folder as the caller gave
        // it, not the absolute form.
        written.push_back(options.folder / fs::u8path(file.name));
    }
    return true;
}

}  // namespace pymbuild
