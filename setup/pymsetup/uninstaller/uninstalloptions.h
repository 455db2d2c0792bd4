// The uninstaller's command line and exit codes: user options, automation options and the hand-over to the private copy.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The uninstaller's exit codes (the script ends with kScriptError when it fails).
enum ExitCode { kDone = 0, kBadInput = 1, kOtherInstance = 2, kCancelled = 3, kScriptError = 4 };

// Option names, written with '/' or '-'.
constexpr const wchar_t* kOptionSilent = L"S";
constexpr const wchar_t* kOptionWait = L"Wait";
constexpr const wchar_t* kOptionClearUserData = L"ClearUserData";
constexpr const wchar_t* kOptionKeepUserSetting = L"KeepUserSetting";
constexpr const wchar_t* kOptionReasonId = L"ReasonID";
constexpr const wchar_t* kOptionSuggest = L"Suggest";
constexpr const wchar_t* kOptionContact = L"Contact";
constexpr const wchar_t* kOptionInstallDir = L"InstallDir";
constexpr const wchar_t* kOptionAfterPid = L"AfterPid";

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
