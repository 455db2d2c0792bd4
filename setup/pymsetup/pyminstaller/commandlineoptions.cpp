// Command-line parsing: pieces between '/', name up to the first space, trimmed and unquoted value; NSIS's words.
#include "commandlineoptions.h"

#include "installerswitches.h"

namespace {

// Splits a command line into a map from option name to value, which callers then query by exact
// name. When asked to, Parse first has FindNsisWords scan the line word by word, because its
// folder switch swallows everything after it; only the text before that switch is then cut at
// slashes. The scan's results are stored last, so they overwrite what the cutting found under the
// same names.
bool IsTrimmed(wchar_t c) { return c == L' ' || c <= 29; }

std::wstring TrimValue(const std::wstring& raw) {
    size_t begin = 0;
    size_t end = raw.size();
    while (begin < end && IsTrimmed(raw[begin])) ++begin;
    while (end > begin && IsTrimmed(raw[end - 1])) --end;
    std::wstring value = raw.substr(begin, end - begin);
    // A lone quote is too short to be a pair and stays. Trimming ran before this, so blanks inside
    // the quotes survive.
    if (value.size() > 1 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
    return value;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

struct NsisWords {
    bool silent = false;
    size_t folderAt = std::wstring::npos;  // where "/D=" starts: the line ends there for every other option
    std::wstring folder;
};

// NSIS's switches: words between blanks (a quoted stretch is part of its word), the program's path first.
NsisWords FindNsisWords(const std::wstring& line) {
    NsisWords found;
    bool first = true;
    for (size_t at = 0; at < line.size();) {
        if (IsBlank(line[at])) {
            ++at;
            continue;
        }
        const size_t start = at;
        // An unclosed quote makes the word run to the end of the line.
        for (bool quoted = false; at < line.size() && (quoted || !IsBlank(line[at])); ++at)
            if (line[at] == L'"') quoted = !quoted;
        const std::wstring word = line.substr(start, at - start);
        // A word starts at a non-blank, so it has a first character to test.
        const bool program = first && word[0] != L'/';
        first = false;
        if (program) continue;
        static const std::wstring silent = std::wstring(L"/") + kOptionNsisSilent;
        static const std::wstring folder = std::wstring(L"/") + kOptionNsisFolder + L"=";
        if (word == silent) found.silent = true;
        if (word.compare(0, folder.size(), folder) != 0) continue;
        found.folderAt = start;
        size_t end = line.size();
        while (end > start + folder.size() && IsTrimmed(line[end - 1])) --end;
        found.folder = line.substr(start + folder.size(), end - start - folder.size());
        break;
    }
    return found;
}

}  // namespace

void CommandLineOptions::Parse(const std::wstring& commandLine, bool nsisSwitches) {
    text_ = commandLine;
    const NsisWords nsis = nsisSwitches ? FindNsisWords(commandLine) : NsisWords{};
    // Without a folder switch folderAt is npos, and substr keeps the whole line.
    const std::wstring line = commandLine.substr(0, nsis.folderAt);
    size_t start = 0;
    while (start <= line.size()) {
        size_t slash = line.find(L'/', start);
        if (slash == std::wstring::npos) slash = line.size();
        const std::wstring piece = line.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty()) continue;
        const size_t space = piece.find(L' ');
        if (space == std::wstring::npos)
            options_[piece] = std::wstring();
        else
            options_[piece.substr(0, space)] = TrimValue(piece.substr(space));
    }
    if (nsis.silent) options_[kOptionInstallSilent] = L"true";
    if (!nsis.folder.empty()) options_[kOptionInstallPath] = nsis.folder;
}

std::optional<std::wstring> CommandLineOptions::Find(const std::wstring& name) const {
    const auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}
