// Path helpers shared by the engine and the uninstaller.
#pragma once

#include <string>

namespace pym {

// `name` below `folder`, with one separator between them (none added after an empty folder or a trailing one).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The folder part of `path`: what stands before its last separator (`\` or `/`), the separator kept where it
// makes a root ("C:\", "\"); empty when there is no separator.
std::wstring ParentFolder(const std::wstring& path);

// The last component of `path`: what follows its last separator; the whole path when there is none.
std::wstring FileNameOf(const std::wstring& path);

// `folder` ending in one separator: a `\` is added unless it is empty or already ends in `\` or `/`.
std::wstring WithTrailingSeparator(const std::wstring& folder);

// `path` without the separators it ends in, never shorter than `keep` units (3 keeps the `\` of "C:\").
std::wstring WithoutTrailingSeparators(std::wstring path, size_t keep = 0);

// True when a file or folder exists at the path.
bool PathExists(const std::wstring& path);

// Whether two names or paths are the same to Windows: compared unit by unit, letter case aside.
bool SameName(const std::wstring& a, const std::wstring& b);

// Whether `text` ends in `tail`, letter case aside (as Windows compares names).
bool EndsWithName(const std::wstring& text, const std::wstring& tail);

}  // namespace pym
