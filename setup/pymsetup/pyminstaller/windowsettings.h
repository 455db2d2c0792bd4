// What the install window reads from the script state and writes back to it, as typed values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The settings the window is built from, read once when it opens (the settings and install scripts' first hooks
// have run then; nothing changes them before the install click).
struct WindowSettings {
    std::wstring productName;
    bool partner = false;  // a merchant id is set: the partner edition's background and label
    bool startupOptionVisible = false;
    bool startupOptionChecked = false;
    std::wstring licenceUrl;
    std::wstring installBase;   // the folder name the picker's choice gets below it
    std::wstring backupFolder;  // empty: none
    std::wstring neededSpace;   // as the settings give it (bytes, a leading decimal number)
};
WindowSettings ReadWindowSettings();

// The text global a layout's "$name$" placeholder names; empty when there is none of that name.
std::wstring ReadPlaceholder(const std::wstring& name);

// The person's choices on the first view: the folder under the global the path box names, each option under its own.
struct InstallChoices {
    std::string folderGlobal;
    std::wstring folder;
    std::vector<std::pair<std::string, bool>> options;
};
void WriteInstallChoices(const InstallChoices& choices);

// The progress figures the scripts read: the time the bar takes, and its position. A position is written only when
// the script state is free (an install hook holds it while it runs), or with `wait` once it is; false: not written.
void WriteProgressElapse(double elapse);
bool WriteProgressPos(int position, bool wait);

// What the completion does, read once the install hooks have run (they may change it).
struct CompletionSettings {
    bool showCompletion = true;
    std::wstring program;  // the installed application, the install folder expanded
    std::wstring parameters;
    bool throughShell = false;  // started with the shell's rights, not the installer's
};
CompletionSettings ReadCompletionSettings();
