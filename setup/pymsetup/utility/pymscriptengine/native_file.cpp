// File and folder natives: create, copy, move, rename, delete (now, recursively, at restart), test and name paths.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <aclapi.h>

#include <lua.h>

#include <knownfolders.h>

#include <memory>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "edition.h"
#include "handles.h"
#include "paths.h"
#include "privatefolder.h"
#include "systemtext.h"
#include "nativeargs.h"
#include "native_file.h"
#include "natives.h"
#include "pymscriptengine.h"
#include "unattended.h"

using pym::DebugTrace;

namespace pym {

FILEOP_FLAGS ShellOperationFlags(FILEOP_FLAGS attended, bool unattended) {
    return unattended ? static_cast<FILEOP_FLAGS>(attended | FOF_NO_UI) : attended;
}

bool IsTransientHold(DWORD error) {
    constexpr DWORD kShellAccessDeniedSource = 0x78;  // DE_ACCESSDENIEDSRC of SHFileOperation
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == kShellAccessDeniedSource;
}

}  // namespace pym

namespace {

constexpr FILEOP_FLAGS kCopyFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;                  // 0x214
constexpr FILEOP_FLAGS kMoveFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;  // 0x614
constexpr FILEOP_FLAGS kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION;                                     // 0x14
constexpr FILEOP_FLAGS kQuietDeleteFlags = kMoveFlags;

constexpr wchar_t kMissingFormat[] = L"Fun:%ls, Description:%ls it's not exists!\r\n";
constexpr wchar_t kShellErrorFormat[] = L"SHFileOperation error code : %#x\r\n";

std::wstring ExpandedArg(lua_State* L, int index) { return pym::ExpandPath(pym::ArgText(L, index)); }

// A file operation, tried again for a moment while a scanner holds the file; 0 or the last error.
template <class Attempt>
DWORD WhileHeld(Attempt attempt) {
    return pym::RetryWhileHeld(attempt, [](DWORD ms) { Sleep(ms); });
}

// The shell takes lists of paths ended by an empty entry; each list here holds one path. Unattended, the shell
// shows none of its dialogs; a delete or move is tried again while the file is held.
int ShellFileOperation(UINT operation, const std::wstring& from, const std::wstring* to, FILEOP_FLAGS flags) {
    const std::wstring fromList = from + L'\0';
    const std::wstring toList = to ? *to + L'\0' : std::wstring();
    SHFILEOPSTRUCTW op{};
    op.wFunc = operation;
    op.pFrom = fromList.c_str();
    op.pTo = to ? toList.c_str() : nullptr;
    op.fFlags = pym::ShellOperationFlags(flags, pym::IsUnattended());
    if (operation == FO_COPY) return SHFileOperationW(&op);
    // A move that copied but could not remove its held source (Wine's shell reports that as success) counts as held.
    return static_cast<int>(WhileHeld([&] {
        const DWORD result = static_cast<DWORD>(SHFileOperationW(&op));
        return result == 0 && operation == FO_MOVE && pym::PathExists(from) ? DWORD{ERROR_SHARING_VIOLATION} : result;
    }));
}

// Copy and move differ only in the operation, its flags and the verb of their messages.
int CopyOrMove(lua_State* L, const wchar_t* function, UINT operation, FILEOP_FLAGS flags, const wchar_t* verb) {
    const std::wstring source = ExpandedArg(L, 1);
    if (!pym::PathExists(source)) {
        DebugTrace(kMissingFormat, function, source.c_str());
        return pym::PushResult(L, false);
    }
    const std::wstring destination = ExpandedArg(L, 2);
    const int result = ShellFileOperation(operation, source, &destination, flags);
    if (result == 0) {
        DebugTrace(L"%ls %ls to %ls !", verb, source.c_str(), destination.c_str());
        return pym::PushResult(L, true);
    }
    DebugTrace(L"%ls %ls to %ls failed!", verb, source.c_str(), destination.c_str());
    DebugTrace(kShellErrorFormat, result);
    return pym::PushResult(L, false);
}

bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A move within a volume keeps the item's own permissions: the runtime folder moved out of Program Files would
// keep Program Files' rules in the user's profile. The moved tree takes its new parent's instead, as a copy
// would: no rules of its own, inheritance on (the system hands the inherited rules down to the whole tree).
// A link is left alone: its target lies elsewhere.
void InheritNewParentsPermissions(const std::wstring& moved) {
    const DWORD attributes = GetFileAttributesW(moved.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || IsReparsePoint(attributes)) return;
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
    const DWORD status = SetNamedSecurityInfoW(const_cast<wchar_t*>(moved.c_str()), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, &empty, nullptr);
    if (status != ERROR_SUCCESS)
        DebugTrace(L"Inherit permissions %ls failed : %lu\r\n", moved.c_str(), static_cast<unsigned long>(status));
}

// Where the system says an open path really lies ("\\?\C:\..."); empty when it cannot be opened.
std::wstring FinalPathOf(HANDLE handle) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < final.size()) {
            final.resize(length);
            return final;
        }
        final.resize(length + 1);
    }
}

std::wstring FinalPathOf(const std::wstring& path) {
    const pym::UniqueFile file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? FinalPathOf(file.get()) : std::wstring();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// A folder entry where the walk stands: its name in its folder, its attributes, and where it must lie when it is
// no link (its folder's final path and the name). A link shows as a reparse point on Windows; under Wine a unix
// symbolic link to a file does not, and opening it reaches the target: only its final path tells.
struct Entry {
    std::wstring path;
    std::wstring expected;  // empty when the folder's own place is unknown
    DWORD attributes;
};

Entry EntryIn(const std::wstring& path, const std::wstring& folderFinal, const WIN32_FIND_DATAW& found) {
    return {path, folderFinal.empty() ? std::wstring() : pym::JoinPath(folderFinal, found.cFileName),
            found.dwFileAttributes};
}

// The entry at `path` itself, placed against the final path of its folder.
bool FindEntry(const std::wstring& path, Entry& entry) {
    WIN32_FIND_DATAW found{};
    const pym::UniqueFindHandle find(FindFirstFileW(path.c_str(), &found));
    if (!find) return false;
    entry = EntryIn(path, FinalPathOf(pym::ParentFolder(path)), found);
    return true;
}

// A link that the system does not show as a reparse point: the entry lies elsewhere than its name says.
bool LeadsElsewhere(const Entry& entry, const std::wstring& final) {
    return !entry.expected.empty() && !final.empty() && !SamePath(final, entry.expected);
}

// A read-only file gets normal attributes first. The file is opened once and deleted through that handle, so what
// goes is the file that was checked, never the target of a link; false (with the last error set) when it stays.
bool DeleteOneFileOnce(const Entry& entry) {
    const pym::UniqueFile file(CreateFileW(entry.path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    if (LeadsElsewhere(entry, FinalPathOf(file.get()))) {
        DebugTrace(L"left %ls: a link, its target is not deleted", entry.path.c_str());
        return true;
    }
    if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Tried again for a moment while the file is held.
bool DeleteOneFile(const Entry& entry) {
    const DWORD error = WhileHeld([&entry] { return DeleteOneFileOnce(entry) ? 0 : GetLastError(); });
    SetLastError(error);
    return error == 0;
}

void ReportFailure(const ScriptCallback* onDeleteFailed, const std::wstring& path, DWORD error) {
    if (onDeleteFailed && *onDeleteFailed) onDeleteFailed->CallTextNumber(path, error);
}

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH * 2, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length > 0 && length < full.size() ? length : 0);
    return full.empty() ? path : full;
}

std::wstring FolderKey(const std::wstring& path) {
    std::wstring full = pym::WithoutTrailingSeparators(FullPath(path));
    CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

// The shell and system folders of this machine and user, as FolderKey gives them.
std::vector<std::wstring> ShellFolders() {
    static constexpr int kFolders[] = {CSIDL_WINDOWS,
                                       CSIDL_SYSTEM,
                                       CSIDL_SYSTEMX86,
                                       CSIDL_PROGRAM_FILES,
                                       CSIDL_PROGRAM_FILESX86,
                                       CSIDL_PROGRAM_FILES_COMMON,
                                       CSIDL_PROGRAM_FILES_COMMONX86,
                                       CSIDL_PROFILE,
                                       CSIDL_DESKTOPDIRECTORY,
                                       CSIDL_PERSONAL,
                                       CSIDL_MYMUSIC,
                                       CSIDL_MYPICTURES,
                                       CSIDL_MYVIDEO,
                                       CSIDL_FAVORITES,
                                       CSIDL_APPDATA,
                                       CSIDL_LOCAL_APPDATA,
                                       CSIDL_TEMPLATES,
                                       CSIDL_STARTMENU,
                                       CSIDL_PROGRAMS,
                                       CSIDL_STARTUP,
                                       CSIDL_RECENT,
                                       CSIDL_SENDTO,
                                       CSIDL_FONTS,
                                       CSIDL_COMMON_APPDATA,
                                       CSIDL_COMMON_DESKTOPDIRECTORY,
                                       CSIDL_COMMON_DOCUMENTS,
                                       CSIDL_COMMON_STARTMENU,
                                       CSIDL_COMMON_PROGRAMS,
                                       CSIDL_COMMON_STARTUP,
                                       CSIDL_COMMON_MUSIC,
                                       CSIDL_COMMON_PICTURES,
                                       CSIDL_COMMON_VIDEO};
    std::vector<std::wstring> folders;
    wchar_t buffer[MAX_PATH + 1] = {};
    for (const int folder : kFolders) {
        if (SUCCEEDED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, buffer)))
            folders.push_back(FolderKey(buffer));
    }
    for (const KNOWNFOLDERID* known : {&FOLDERID_Downloads, &FOLDERID_Public}) {
        wchar_t* raw = nullptr;
        const HRESULT result = SHGetKnownFolderPath(*known, 0, nullptr, &raw);
        const std::unique_ptr<wchar_t, pym::CoTaskMemDeleter> path(raw);
        if (SUCCEEDED(result) && path) folders.push_back(FolderKey(path.get()));
    }
    const std::wstring temp = pym::TempFolder();
    if (!temp.empty()) folders.push_back(FolderKey(temp));
    return folders;
}

// A drive or share root, a shell or system folder, or a folder that holds one: never deleted as a whole.
bool IsShellFolder(const std::wstring& path) {
    const std::wstring key = FolderKey(path);
    if (key.empty() || PathIsRootW((key + L'\\').c_str()) || PathIsUNCServerShareW(key.c_str())) return true;
    for (const std::wstring& folder : ShellFolders()) {
        if (folder.empty()) continue;
        if (folder == key ||
            (folder.size() > key.size() && folder.compare(0, key.size(), key) == 0 && folder[key.size()] == L'\\'))
            return true;
    }
    return false;
}

// A link goes as a link: a reparse point is removed itself (Windows never follows it then); a link that does not
// show as one is left, as anything whose place cannot be told.
void RemoveLink(const Entry& entry) {
    DebugTrace(L"%ls is a link: removed as a link, never walked", entry.path.c_str());
    if (IsReparsePoint(entry.attributes))
        IsFolder(entry.attributes) ? RemoveDirectoryW(entry.path.c_str()) : DeleteFileW(entry.path.c_str());
}

void DeleteEntry(const wchar_t* routine, const Entry& entry, const ScriptCallback* onDeleteFailed);

// The one walk behind both routines; it never stops early, whatever cannot be deleted is left (and reported). It
// enters no link: each folder is walked only when it lies where its name says.
void DeleteTree(const wchar_t* routine, const Entry& folder, const ScriptCallback* onDeleteFailed) {
    const std::wstring final = FinalPathOf(folder.path);
    if (final.empty() || LeadsElsewhere(folder, final)) {
        DebugTrace(L"left %ls: a link, or its place cannot be told", folder.path.c_str());
        return;
    }
    WIN32_FIND_DATAW found{};
    pym::UniqueFindHandle find(FindFirstFileW(pym::JoinPath(folder.path, L"*.*").c_str(), &found));
    for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &found) != FALSE) {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        DeleteEntry(routine, EntryIn(pym::JoinPath(folder.path, name), final, found), onDeleteFailed);
    }
    find.reset();
    LeaveCurrentDirectory(folder.path);
    WhileHeld([&folder] { return RemoveDirectoryW(folder.path.c_str()) ? 0 : GetLastError(); });
}

void DeleteEntry(const wchar_t* routine, const Entry& entry, const ScriptCallback* onDeleteFailed) {
    if (IsFolder(entry.attributes)) DebugTrace(L"%ls %ls", routine, entry.path.c_str());
    if (IsReparsePoint(entry.attributes)) {
        RemoveLink(entry);
    } else if (IsFolder(entry.attributes)) {
        DeleteTree(routine, entry, onDeleteFailed);
    } else if (!DeleteOneFile(entry)) {
        ReportFailure(onDeleteFailed, entry.path, GetLastError());
    }
}

// The entry at `path`, reached from `within` through folders that are no links; false (traced) when a component
// between them is a link or `path` does not lie below `within`.
bool ReachedWithoutLinks(const std::wstring& within, const std::wstring& path, Entry& entry) {
    const std::wstring base = pym::WithoutTrailingSeparators(FullPath(within), 3);
    const std::wstring full = FullPath(path);
    const std::wstring prefix = pym::WithTrailingSeparator(base);
    if (full.size() <= prefix.size() || _wcsnicmp(full.c_str(), prefix.c_str(), prefix.size()) != 0) {
        DebugTrace(L"left %ls: not below %ls", path.c_str(), within.c_str());
        return false;
    }
    std::wstring final = FinalPathOf(base);
    std::wstring at = base;
    for (size_t start = prefix.size(); final.size() > 0;) {
        const size_t end = full.find(L'\\', start);
        at = pym::JoinPath(at, full.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        WIN32_FIND_DATAW found{};
        const pym::UniqueFindHandle find(FindFirstFileW(at.c_str(), &found));
        if (!find) return false;
        entry = EntryIn(at, final, found);
        if (end == std::wstring::npos) return true;
        if (IsReparsePoint(found.dwFileAttributes) || !IsFolder(found.dwFileAttributes)) break;
        const std::wstring next = FinalPathOf(at);
        if (next.empty() || LeadsElsewhere(entry, next)) break;
        final = next;
        start = end + 1;
    }
    DebugTrace(L"left %ls: reached through a link", path.c_str());
    return false;
}

// Both recursive natives: a folder goes through the routine, a single file is deleted as it is. A text after the
// path (`Lua_DelFileRecursive(path, within)`, `Lua_DelFileRecursiveEx(path, onDeleteFailed, within)`) names the
// folder the path must be reached from through no link.
int DelFileRecursive(lua_State* L, const wchar_t* function, bool withCallback) {
    DebugTrace(L"%ls", function);
    const int withinIndex = withCallback ? 3 : 2;
    const std::wstring within = lua_type(L, withinIndex) == LUA_TSTRING ? ExpandedArg(L, withinIndex) : L"";
    ScriptCallback onDeleteFailed;
    if (withCallback && lua_isfunction(L, 2)) {
        lua_pushvalue(L, 2);
        onDeleteFailed = ScriptCallback::FromTop(L);
    } else if (withCallback && lua_gettop(L) > 0 && lua_isfunction(L, -1)) {
        onDeleteFailed = ScriptCallback::FromTop(L);
    }
    const std::wstring path = pym::WithoutTrailingSeparators(ExpandedArg(L, 1), 3);
    if (!pym::PathExists(path)) return pym::PushResult(L, true);
    const bool folder = PathIsDirectoryW(path.c_str()) != FALSE;
    DebugTrace(folder ? L"PathIsDirectoryW" : L"Path is file!");
    Entry entry{};
    if (within.empty() ? !FindEntry(path, entry) : !ReachedWithoutLinks(within, path, entry)) return 0;
    if (!folder)
        DeleteEntry(function, entry, &onDeleteFailed);
    else if (withCallback)
        DeleteDirectoriesEx(path, &onDeleteFailed);
    else
        DeleteDirectories(path);
    return 0;
}

}  // namespace

// Whatever a script asks, a shell or system folder is never walked; anything below it that is not one may go.
void DeleteDirectories(const std::wstring& path) { DeleteDirectoriesEx(path, nullptr); }

void DeleteDirectoriesEx(const std::wstring& path, const ScriptCallback* onDeleteFailed) {
    const wchar_t* const routine =
        onDeleteFailed ? L"PymScriptEngine::DeleteDirectoriesEx" : L"PymScriptEngine::DeleteDirectories";
    if (IsShellFolder(path)) return DebugTrace(L"%ls refused: %ls is a system folder", routine, path.c_str());
    Entry entry{};
    if (FindEntry(path, entry)) DeleteEntry(routine, entry, onDeleteFailed);
}

int Lua_CreateDirectory(lua_State* L) {
    const std::wstring path = ExpandedArg(L, 1);
    if (pym::PathExists(path)) return pym::PushResult(L, true);
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    if (pym::PathExists(path)) {
        DebugTrace(L"Create Directory %ls!\r\n", path.c_str());
        return pym::PushResult(L, true);
    }
    DebugTrace(kMissingFormat, L"Lua_CreateDirectory", path.c_str());
    return pym::PushResult(L, false);
}

int Lua_CopyFile(lua_State* L) { return CopyOrMove(L, L"Lua_CopyFile", FO_COPY, kCopyFlags, L"Copy"); }

int Lua_MoveFile(lua_State* L) {
    const std::wstring source = ExpandedArg(L, 1);
    const std::wstring destination = ExpandedArg(L, 2);
    // An existing folder receives the source inside it; anything else is the new name.
    const DWORD destinationAttributes = GetFileAttributesW(destination.c_str());
    const std::wstring moved =
        IsFolder(destinationAttributes) ? pym::JoinPath(destination, pym::FileNameOf(source)) : destination;
    const int results = CopyOrMove(L, L"Lua_MoveFile", FO_MOVE, kMoveFlags, L"Move");
    if (lua_toboolean(L, -1)) InheritNewParentsPermissions(moved);
    return results;
}

int Lua_RenameFile(lua_State* L) {
    const std::wstring source = ExpandedArg(L, 1);
    if (!pym::PathExists(source)) {
        DebugTrace(kMissingFormat, L"Lua_RenameFile", source.c_str());
        return pym::PushResult(L, false);
    }
    const std::wstring target = ExpandedArg(L, 2);
    const auto rename = [&] {
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
    };
    if (WhileHeld(rename) == 0) {
        DebugTrace(L"MoveFile %ls to %ls !", source.c_str(), target.c_str());
        return pym::PushResult(L, true);
    }
    DebugTrace(L"MoveFile %ls to %ls failed!", source.c_str(), target.c_str());
    return pym::PushResult(L, false);
}

int Lua_DeleteFile(lua_State* L) {
    // Retry runs the whole function again; after a retry the call answers true, whatever the later rounds do.
    for (bool retried = false;; retried = true) {
        const std::wstring path = ExpandedArg(L, 1);
        if (!pym::PathExists(path)) return pym::PushResult(L, true);
        const int result = ShellFileOperation(FO_DELETE, path, nullptr, kDeleteFlags);
        if (result == 0) return pym::PushResult(L, true);
        const std::wstring text = pym::edition::Text(pym::EditionText::FileInUse, {path});
        // Unattended, nobody can close the holder: the file is left, as Ignore leaves it.
        const int answer = pym::AskUser(text, pym::edition::Text(pym::EditionText::NoticeCaption),
                                        MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDIGNORE);
        if (answer == IDABORT) ExitProcess(0);
        if (answer == IDRETRY) continue;
        DebugTrace(L"Delete %ls failed!\r\n", path.c_str());
        DebugTrace(kShellErrorFormat, result);
        return pym::PushResult(L, retried || answer == IDIGNORE);
    }
}

int Lua_DeleteFileEx(lua_State* L) {
    const std::wstring path = ExpandedArg(L, 1);
    if (!pym::PathExists(path)) return pym::PushResult(L, true);
    return pym::PushResult(L, ShellFileOperation(FO_DELETE, path, nullptr, kQuietDeleteFlags) == 0);
}

int Lua_DelFileRecursive(lua_State* L) { return DelFileRecursive(L, L"Lua_DelFileRecursive", false); }

int Lua_DelFileRecursiveEx(lua_State* L) { return DelFileRecursive(L, L"Lua_DelFileRecursiveEx", true); }

int Lua_DeleteFileAfterReboot(lua_State* L) {
    DebugTrace(L"Lua_DeleteFileAfterReboot");
    const std::wstring path = ExpandedArg(L, 1);
    if (!pym::PathExists(path)) return pym::PushResult(L, true);
    return pym::PushResult(L, DeleteAtRestart(path));
}

int Lua_PathFileExists(lua_State* L) { return pym::PushResult(L, pym::PathExists(pym::ArgText(L, 1))); }

int Lua_PathYetAnotherMakeUniqueName(lua_State* L) {
    const std::wstring path = pym::ArgText(L, 1);
    wchar_t buffer[MAX_PATH + 1] = {};
    const bool made = PathYetAnotherMakeUniqueName(buffer, path.c_str(), nullptr, nullptr) != FALSE;
    pym::PushText(L, made ? buffer : L"");
    return 1;
}

int Lua_GetTempPath(lua_State* L) {
    const std::wstring temp = pym::TempFolder();
    if (temp.empty()) {
        DebugTrace(L"GetTempPath Failed!");
        pym::PushText(L, L"");
        return 1;
    }
    // The scripts keep their temporary files in the local application-data folder.
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, FALSE)) {
        DebugTrace(L"Get Local AppData Failed!");
        pym::PushText(L, temp);
        return 1;
    }
    pym::PushText(L, buffer);
    return 1;
}

int Lua_GetTempFileName(lua_State* L) {
    // Never directly in the temp folder, where any program of the user can put a link at the next name.
    const std::wstring folder = ScratchFolderFor(ExpandedArg(L, 1));
    const std::wstring prefix = pym::ArgText(L, 2);
    wchar_t buffer[MAX_PATH] = {};
    if (folder.empty() || GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, buffer) == 0) {
        lua_pushnil(L);
        return 1;
    }
    pym::PushText(L, buffer);
    return 1;
}

int Lua_ExpandEnv(lua_State* L) {
    const int top = lua_gettop(L);
    pym::PushText(L, top > 0 ? pym::ExpandPath(pym::ArgText(L, top)) : std::wstring());
    return 1;
}
