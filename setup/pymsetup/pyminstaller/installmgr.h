// The install manager: calls the five script hooks in their fixed places, one at a time, under one lock.
#pragma once

#include <mutex>
#include <string>

#include "scripthooks.h"
#include "un7z.h"

class CInstallMgr {
public:
    static CInstallMgr& GetInstance();
    virtual ~CInstallMgr() = default;

    void BeforeInit();      // PYMSE_BeforeInit
    void BeforeInstall();   // PYMSE_BeforeInstall
    void InstallExecute();  // PYMSE_OnInstall, then the statistics start
    void BeforeComplete();  // PYMSE_BeforeComplete, then the "@ung" search-folder marker
    void AfterComplete();   // PYMSE_AfterComplete

private:
    CInstallMgr() = default;
    void CallHook(const char* name);

    ScriptHooks hooks_;
};

// "@ung" in the program's file name: make sure the search folder exists (every failure ignored).
void CreateSearchFolderMarker();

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
