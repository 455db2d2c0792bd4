// The installer's exit codes and the names of its command-line options.
#pragma once

// Exit codes the engine ends a run with; the scripts end theirs (1 to 4) through os.exit. The README lists all.
constexpr int kExitDone = 0;
constexpr int kExitDamagedInstaller = 5;  // a script chunk, or the skin or window of window mode
constexpr int kExitInvalidFolder = 6;     // the install folder is refused by the folder rules (CheckInstallFolder)
constexpr int kExitUninstallRuns = 7;     // an uninstall of the product runs: nothing is installed

// Option names as the product's other programs write them (the misspelling included).
constexpr const wchar_t* kOptionInstallSilent = L"InstallSlience";
constexpr const wchar_t* kOptionListenWindow = L"InstallListenWnd";
constexpr const wchar_t* kOptionInstallPath = L"InstallPath";
constexpr const wchar_t* kOptionNormalWallPaper = L"InstallNormalWallPaper";
// NSIS's switches, which an edition with "nsis-switches=1" takes too (commandlineoptions.h has their rules).
constexpr const wchar_t* kOptionNsisSilent = L"S";
constexpr const wchar_t* kOptionNsisFolder = L"D";
