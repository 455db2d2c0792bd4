// Command-line parsing: pieces between '/', name up to the first space, trimmed and unquoted value.
#include "commandlineoptions.h"

namespace {

bool IsTrimmed(wchar_t c) { return c == L' ' || c <= 29; }

std::wstring TrimValue(const std::wstring& raw) {
    size_t begin = 0;
    size_t end = raw.size();
    while (begin < end && IsTrimmed(raw[begin])) ++begin;
    while (end > begin && IsTrimmed(raw[end - 1])) --end;
    std::wstring value = raw.substr(begin, end - begin);
    if (value.size() > 1 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

void CommandLineOptions::Parse(const std::wstring& commandLine) {
    text_ = commandLine;
    size_t start = 0;
    while (start <= commandLine.size()) {
        size_t slash = commandLine.find(L'/', start);
        if (slash == std::wstring::npos) slash = commandLine.size();
        const std::wstring piece = commandLine.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty()) continue;
        const size_t space = piece.find(L' ');
        if (space == std::wstring::npos)
            options_[piece] = std::wstring();
        else
            options_[piece.substr(0, space)] = TrimValue(piece.substr(space));
    }
}

std::optional<std::wstring> CommandLineOptions::Find(const std::wstring& name) const {
    const auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}
