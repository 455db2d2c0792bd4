// `pymbuild new`: a new edition folder from the template, its placeholders filled with the edition's names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace pymbuild {

// What the template's {{name}}, {{id}}, {{company}}, {{guid}} and {{year}} stand for.
struct TemplateValues {
    std::string name;
    std::string id;  // the name's ASCII letters and digits, "MyApp" when it has none
    std::string company;
    std::string guid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::string year;
};

// The values for an edition named `name` (`company` none: "<name> Developers"), a fresh GUID and the year of
// `unixTime`.
TemplateValues ValuesFor(const std::string& name, const std::optional<std::string>& company, int64_t unixTime);

// The text with every placeholder replaced, each value escaped for the file it goes into: `\` and `"` in a ".lua"
// file (placeholders stand in its double-quoted strings), `& < > "` in an ".xml" file, as it is in others. Any
// other "{{" stays as it is.
std::string FillPlaceholders(const std::string& text, const TemplateValues& values, const std::string& extension);

// The files that take placeholders: the template's texts (.lua, .xml, .txt, .md); others are copied as they are.
bool IsTemplateText(const std::filesystem::path& file);

struct NewEditionOptions {
    std::filesystem::path folder;          // made, or empty (any folder with `force`)
    std::filesystem::path templateFolder;  // the template/ beside the program, or --template
    std::optional<std::string> name;       // none: the folder's name
    std::optional<std::string> company;
    bool force = false;  // write into a folder that holds files, over files of the template's names
    int64_t unixTime = 0;
};

// Copies the template into the folder, filled; `written` gets each file written. Every problem is found before
// anything is written (a folder that is not empty, a link on the way, a template that is not there): then false
// after a diagnostic for each, and nothing is written.
bool NewEdition(const NewEditionOptions& options, Diagnostics& diagnostics,
                std::vector<std::filesystem::path>& written);

}  // namespace pymbuild
