// The folder rules both run modes apply before anything is written, and the edition's fixed folder name.
#pragma once

#include <string>

#include "un7z.h"

// The installer's fixed folder name (the edition's) is appended to an InstallPath that does not already end in it.
// Whether a folder ends in the fixed name, letter case aside (Windows names).
bool EndsInFixedFolderName(const std::wstring& value);
// The value unchanged when it ends in the fixed name, otherwise with the name appended; empty when the result does
// not fit in a path (MAX_PATH).
std::wstring ApplyFixedFolderName(const std::wstring& value);

// Why a folder cannot take the installation; None when it can. Both run modes ask before anything is written.
enum class FolderRefusal {
    None,
    NotFullPath,  // empty, relative, drive-relative ("C:", "C:Apps"), UNC or device path
    DriveRoot,    // "C:\": the product's files would lie loose in the root of the drive
    BadName,      // a component ending in a dot or a space (Windows drops them: it would be another folder)
    NotAFolder,   // the path, or the nearest part of it that exists, is a file
    NoDrive,      // the drive does not exist
    TooLong,      // the folder, or the longest payload path below it, longer than a path may be
};

// The folder rules: `folder` as the install would use it (trailing separators aside) with `payload` below it.
FolderRefusal CheckInstallFolder(const std::wstring& folder, const EntryNameLengths& payload);
// The same with the installer's own payload; a refusal goes to the trace and the log with its reason.
FolderRefusal CheckInstallFolder(const std::wstring& folder);

// What a refusal means, for the log ("a drive root").
const wchar_t* DescribeRefusal(FolderRefusal refusal);

// Whether `folder` names the installed product's folder, the install script's global_installed_folder (letter case
// and trailing separators aside); false when the product is not installed.
bool IsInstalledFolder(const std::wstring& folder);
