// The uninstaller's command line: user options, automation options and the hand-over to the private copy.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct UninstallOptions {
    bool silent = false;           // /S, -s: no boxes, defaults unless options say otherwise
    bool wait = false;             // /Wait (and /S): the first process waits for the copy and returns its code
    bool clearUserData = false;    // /ClearUserData
    bool keepUserSetting = false;  // /KeepUserSetting: ChkUserSetting
    bool feedback = false;         // any of /ReasonID, /Suggest, /Contact
    std::wstring reasonId, suggest, contact;
    std::wstring installDir;  // /InstallDir: set by the first process for its private copy
    DWORD afterPid = 0;       // /AfterPid: the first process, which the copy lets end before the removal
    std::wstring error;       // an unknown option or one without its value
};

// The options of the arguments after the program name; names are case-insensitive, "-" works like "/".
UninstallOptions ParseUninstallOptions(const std::vector<std::wstring>& arguments);
