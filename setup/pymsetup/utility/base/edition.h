// The edition's facts an engine program reads from its own resource: its fixed names, endpoints and texts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "editiontexts.h"

namespace pym::edition {

// The resource the builder writes (type and name; its SHA-256 digest lies beside it like a script chunk's).
constexpr wchar_t kResourceType[] = L"EDITION";
constexpr wchar_t kResourceName[] = L"EDITION";

// The resource's texts are entries "text.<manifest key>=..." (editiontexts.h), every one of them present.

// Reads the program's own edition resource, checked against its digest; false after a trace line when it is
// missing, damaged or lacks an entry. The program then stops as a damaged one: nothing it would do is the edition's.
bool Load();
// The same from bytes (UTF-16LE "key=value" entries, each ended by a NUL, the first "pym-edition=1"); false with
// the reason in `error`. A later load replaces an earlier one.
bool LoadFrom(const void* bytes, size_t size, std::wstring& error);

// X(accessor, "key", what it is). Every entry must be present; an endpoint may be empty (statistics off).
#define PYM_EDITION_ENTRIES(X)                                                                                     \
    X(InstallFolderName, "install_folder", "the install folder's last component, appended to an InstallPath")      \
    X(InstallLogName, "install_log", "base name of the installer's log in the temp folder")                        \
    X(UninstallLogName, "uninstall_log", "base name of the uninstaller's log in the temp folder")                  \
    X(ProductRegistryKey, "registry_key", "the product's key under HKEY_CURRENT_USER the statistics module reads") \
    X(StatLibraryName, "stat_library", "file name of the statistics library in the install folder")                \
    X(HelperFolder, "helper_folder", "folder below the local application data a marked installer creates")         \
    X(InstanceName, "instance", "the installer's single-instance object; the uninstaller's adds \"Uninstall\"")    \
    X(StartupValueName, "startup_value", "the start-with-Windows value under the Run key")                         \
    X(AppWindowClass, "app_window_class", "the window class of the installed application")                         \
    X(UninstallFolderPrefix, "uninstall_folder_prefix", "start of the uninstaller's private temp folder's name")   \
    X(StatDispatchHost, "stat_dispatch_host", "host (or host:port) the statistics library dispatches to")          \
    X(InstallNumberUrl, "install_number_url", "the install-number query the window makes when it is done")

// X(accessor, "key", "default", "values", what): the edition's settings, each one of the values "a|b" (the first is
// the default). An edition written before a setting existed lacks its entry and has the default.
#define PYM_EDITION_SETTINGS(X)                                                                            \
    X(InstallScope, "scope", "machine", "machine|user", "who the edition installs for: all users, or one") \
    X(NsisSwitchesSetting, "nsis-switches", "0", "0|1", "1: the installer also takes NSIS's /S and /D=DIR")

#define PYM_EDITION_ACCESSOR(accessor, key, ...) const std::wstring& accessor();
PYM_EDITION_ENTRIES(PYM_EDITION_ACCESSOR)
PYM_EDITION_SETTINGS(PYM_EDITION_ACCESSOR)
#undef PYM_EDITION_ACCESSOR

// A per-user edition ("scope=user"): it installs for the current user alone, without elevation, and keeps out of
// the machine's places (HKLM, Program Files, the common folders).
bool PerUser();
// Whether the installer takes NSIS's silent and folder switches besides its own options.
bool NsisSwitches();
// The folder the edition's programs install below by default, without a trailing separator: %ProgramFiles%, or
// a per-user edition's %LOCALAPPDATA%\Programs; empty when the environment lacks it.
std::wstring ProgramsFolder();

// One of the texts the engine shows itself, as the edition gives it.
const std::wstring& Text(EditionText id);
// The text with its conversions (%s %d %u %0.2f, in order) replaced by `values` (already written out by the caller)
// and "%%" by "%". The text is never a format string of the C library: a conversion without a value, or one the
// texts do not use, stays as it is.
std::wstring Text(EditionText id, std::initializer_list<std::wstring> values);
std::wstring FillConversions(const std::wstring& text, std::initializer_list<std::wstring> values);

}  // namespace pym::edition
