// Path helpers shared by the engine and the uninstaller.
#include "paths.h"

#include <windows.h>

namespace pym {
namespace {

// Splits, joins and compares Windows paths as plain text; PathExists alone asks the file system.
// Both `\` and `/` are recognized as separators, but one that is added is a `\`. Nothing is
// normalized, so doubled separators inside a path stay.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

constexpr wchar_t kSeparators[] = L"\\/";

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + L'\\' + name;
}

std::wstring ParentFolder(const std::wstring& path) {
    const size_t slash = path.find_last_of(kSeparators);
    if (slash == std::wstring::npos) return {};
    // A root keeps its separator: "C:\a.exe" has it at index 2, so the three units "C:\" are kept,
    // while "C:\dir\a" has it at 6 and gives "C:\dir".
    const bool root = slash == 0 || (slash == 2 && path[1] == L':');
    return path.substr(0, root ? slash + 1 : slash);
}

std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring WithTrailingSeparator(const std::wstring& folder) {
    if (folder.empty() || IsSeparator(folder.back())) return folder;
    return folder + L'\\';
}

std::wstring WithoutTrailingSeparators(std::wstring path, size_t keep) {
    while (path.size() > keep && IsSeparator(path.back())) path.pop_back();
    return path;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SameName(const std::wstring& a, const std::wstring& b) {
    // The lengths are passed, so neither string is cut at an embedded null; TRUE ignores letter
    // case.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithName(const std::wstring& text, const std::wstring& tail) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= tail.size() && SameName(text.substr(text.size() - tail.size()), tail);
}

}  // namespace pym
