// The fixed names of one edition, compiled into each executable from its CMake settings (generated per executable).
#pragma once

namespace pym::edition {

// The install folder's last component, appended to an InstallPath that does not already end in it.
extern const wchar_t kInstallFolderName[];
// Base names of the installer's and the uninstaller's logs in the temp folder.
extern const wchar_t kInstallLogName[];
extern const wchar_t kUninstallLogName[];
// The product's key under HKEY_CURRENT_USER that the statistics module reads.
extern const wchar_t kProductRegistryKey[];
// File name of the statistics library in the install folder.
extern const wchar_t kStatLibraryName[];
// Folder below the local application data an installer started under a marked file name creates.
extern const wchar_t kHelperFolder[];
// The installer's single-instance object; the uninstaller's is the same name followed by "Uninstall".
extern const wchar_t kInstanceName[];
// The value of the start-with-Windows entry under the Run key.
extern const wchar_t kStartupValueName[];
// The window class of the installed application.
extern const wchar_t kAppWindowClass[];
// Start of the name of the uninstaller's private temp folder (a GUID follows).
extern const wchar_t kUninstallFolderPrefix[];

}  // namespace pym::edition
