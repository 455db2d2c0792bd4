// Files in a folder that other programs can write (the temp folder): never written, truncated or deleted through
// a link.
#pragma once

#include <windows.h>

#include <string>

#include "handles.h"

namespace pym {

// The folder's path as the system resolves it ("\\?\C:\..."), when that is the path as named: empty when the folder
// cannot be opened or a link, junction or mount point lies on its way (what is made in it could land elsewhere).
std::wstring LinkFreeFolder(const std::wstring& folder);

// Whether the open file is a plain file that lies at `name` directly in the folder (as LinkFreeFolder gives it): no link, junction or
// other reparse point (Windows shows them to a handle opened with FILE_FLAG_OPEN_REPARSE_POINT), no folder, one
// name only (no hard link), and the file the system resolved is the one at that place (Wine shows a link as its
// target: the handle's final path is the target's).
bool IsPlainFileAt(HANDLE file, const std::wstring& resolvedFolder, const std::wstring& name);

// Opens `folder`\`name` for appending: a new file, or an existing plain file of the folder. A link or anything
// else there, or a folder with a link on its way, is refused (invalid handle, last error ERROR_CANT_ACCESS_FILE):
// nothing is written or truncated through it, and nothing is created through a link at the name.
UniqueFile OpenPlainFileForAppend(const std::wstring& folder, const std::wstring& name);

// Creates `folder`\`name` anew, never opening what exists already (ERROR_FILE_EXISTS then), in a folder without a
// link on its way, and checks that the new file is where it was asked for.
UniqueFile CreateNewPlainFile(const std::wstring& folder, const std::wstring& name, DWORD access, DWORD share);

enum class Deletion {
    kGone,     // deleted, or nothing was there
    kInUse,    // a plain file of the folder that cannot be deleted now (held open, read-only, ...)
    kRefused,  // a link, a folder or anything else that is no plain file of the folder: left alone
};

// Deletes `folder`\`name` when it is a plain file of the folder, through the very handle that was checked.
Deletion DeletePlainFile(const std::wstring& folder, const std::wstring& name);

// The whole of an open file, read from where its pointer stands; false when it cannot be read or is larger than
// 256 MiB (no script or library the programs read comes near it).
bool ReadWholeFile(HANDLE file, std::string& bytes);

}  // namespace pym
