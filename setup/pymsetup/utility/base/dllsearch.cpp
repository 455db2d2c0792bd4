// Restricted DLL search, run from the earliest static initialiser of every executable.
#include "dllsearch.h"
#include "commandline.h"
#include "getproc.h"
#include "paths.h"
#include "privatefolder.h"
#include "systemtext.h"

#include <delayimp.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "handles.h"

namespace pym {
namespace {

// Windows 7 without KB2533623 lacks the search flags; then only full System32 paths are used.
bool g_searchFlags = false;

}  // namespace

std::wstring System32Path(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return name;
    return WithTrailingSeparator(std::wstring(folder, length)) + name;
}

namespace {

// Delay-loaded system libraries (see cmake/DelayLoad.cmake) come from System32 like every bare name.
FARPROC WINAPI LoadDelayedFromSystem(unsigned notify, PDelayLoadInfo info) {
    if (notify != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::string name(info->szDll);
    return reinterpret_cast<FARPROC>(LoadSystemLibrary(std::wstring(name.begin(), name.end()).c_str()));
}

}  // namespace

void RestrictDllSearch(bool useFlags) {
    __pfnDliNotifyHook2 = LoadDelayedFromSystem;
    const auto setDefault = GetProc<BOOL WINAPI(DWORD)>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    g_searchFlags = useFlags && setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!g_searchFlags) SetDllDirectoryW(L"");  // the current folder at least; the program's folder stays
}

namespace {

constexpr wchar_t kRunFolderPrefix[] = L"PymRun-";

// The command line after the program's name, as given: the name ends at its closing quote or the first blank, as
// the start-up code reads it.
const wchar_t* ArgumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        return *line ? line + 1 : line;
    }
    while (*line && *line != L' ' && *line != L'\t') ++line;
    return line;
}

void RemoveNowOrAtRestart(const std::wstring& path, bool folder) {
    if (!(folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))) DeleteAtRestart(path);
}

// Runs the copy of the program in a new private folder with the same arguments, current folder and show state;
// its exit code, or nothing when it could not be started.
std::optional<DWORD> RunPrivateCopy(const std::wstring& self) {
    std::wstring folder;
    if (!CreatePrivateFolder(kRunFolderPrefix, folder)) return std::nullopt;
    const std::wstring copy = JoinPath(folder, FileNameOf(self));
    std::optional<DWORD> code;
    if (CopyFileW(self.c_str(), copy.c_str(), TRUE)) {
        std::wstring commandLine = QuoteArgument(copy) + ArgumentsOf(GetCommandLineW());
        STARTUPINFOW startup{};
        GetStartupInfoW(&startup);
        startup.cb = sizeof startup;
        startup.lpReserved = nullptr;
        startup.lpTitle = nullptr;
        startup.cbReserved2 = 0;
        startup.lpReserved2 = nullptr;
        startup.dwFlags &= ~STARTF_USESTDHANDLES;  // no handle is inherited: the values would name nothing there
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
        UniqueProcessInformation started;
        if (CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           started.put())) {
            WaitForSingleObject(started.process(), INFINITE);
            DWORD exitCode = 1;
            GetExitCodeProcess(started.process(), &exitCode);
            code = exitCode;
        }
        RemoveNowOrAtRestart(copy, false);
    }
    RemoveNowOrAtRestart(folder, true);
    return code;
}

}  // namespace

void LeaveProgramFolderWithoutSearchFlags(UINT refusedCode) {
    if (g_searchFlags) return;
    const std::wstring self = pym::ModulePath();
    if (!self.empty() && IsPrivateFolderName(kRunFolderPrefix, ParentFolder(self))) return;
    const std::optional<DWORD> code = self.empty() ? std::nullopt : RunPrivateCopy(self);
    // Refused rather than run with the folder first: nothing has been loaded from it yet.
    if (!code)
        OutputDebugStringW(
            L"the program cannot leave its folder, and without the Windows update KB2533623 "
            L"(SetDefaultDllDirectories) it would load libraries from there: refused\r\n");
    ExitProcess(code ? *code : refusedCode);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (g_searchFlags) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryW(System32Path(name).c_str());
}

namespace {

// The names in a folder, in upper case: listed, so that no name is looked for in it one by one.
std::set<std::wstring> FolderNames(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    UniqueFindHandle find(FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry));
    for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &entry) != FALSE) {
        std::wstring name = entry.cFileName;
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        names.insert(name);
    }
    return names;
}

// The libraries the image imports statically, by name.
std::vector<std::wstring> ImportNames(HMODULE image) {
    std::vector<std::wstring> names;
    // An image mapped as a resource comes back with its low bits set.
    const auto base = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(image) & ~uintptr_t{3});
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!image || dos->e_magic != IMAGE_DOS_SIGNATURE) return names;
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return names;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0 || directory.VirtualAddress >= nt->OptionalHeader.SizeOfImage) return names;
    for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0 && entry->Name < nt->OptionalHeader.SizeOfImage; ++entry) {
        const auto name = reinterpret_cast<const char*>(base + entry->Name);
        names.emplace_back(name, name + strnlen(name, nt->OptionalHeader.SizeOfImage - entry->Name));
    }
    return names;
}

// The imports of the library at `path` that are no files beside it, loaded from System32 first: the loader then finds
// them by name, and never looks for them in the library's folder (Wine looks there even for KnownDLLs).
std::vector<UniqueModule> LoadSystemImports(const std::wstring& path) {
    std::vector<UniqueModule> loaded;
    const UniqueModule image(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!image) return loaded;
    const std::set<std::wstring> siblings = FolderNames(ParentFolder(path));
    for (std::wstring name : ImportNames(image.get())) {
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        if (siblings.count(name) == 0 && !GetModuleHandleW(name.c_str()))
            loaded.emplace_back(LoadSystemLibrary(name.c_str()));
    }
    return loaded;
}

}  // namespace

// Dependencies come from the library's own folder and System32 only: the default directories would add the
// program's folder, which for an installer is wherever the user downloaded it. Without the flags the altered search
// starts in the library's folder and, with SetDllDirectoryW(L""), never looks in the program's or current folder.
HMODULE LoadLibraryByPath(const std::wstring& path) {
    const std::vector<UniqueModule> systemImports = LoadSystemImports(path);  // held until the library holds them
    if (g_searchFlags)
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace pym
