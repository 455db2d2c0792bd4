// File and folder natives: create, copy, move, rename, delete (now, recursively, at restart), test and name paths.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <lua.h>

#include <knownfolders.h>

#include <memory>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "handles.h"
#include "paths.h"
#include "privatefolder.h"
#include "nativeargs.h"
#include "natives.h"
#include "pymscriptengine.h"
#include "unattended.h"

using pym::DebugTrace;

namespace {

constexpr FILEOP_FLAGS kCopyFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;                  // 0x214
constexpr FILEOP_FLAGS kMoveFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;  // 0x614
constexpr FILEOP_FLAGS kDeleteFlags = FOF_SILENT | FOF_NOCONFIRMATION;                                     // 0x14
constexpr FILEOP_FLAGS kQuietDeleteFlags = kMoveFlags;

constexpr wchar_t kMissingFormat[] = L"Fun:%ls, Description:%ls it's not exists!\r\n";
constexpr wchar_t kShellErrorFormat[] = L"SHFileOperation error code : %#x\r\n";

std::wstring ExpandedArg(lua_State* L, int index) { return pym::ExpandPath(pym::ArgText(L, index)); }

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The shell takes lists of paths ended by an empty entry; each list here holds one path.
int ShellFileOperation(UINT operation, const std::wstring& from, const std::wstring* to, FILEOP_FLAGS flags) {
    const std::wstring fromList = from + L'\0';
    const std::wstring toList = to ? *to + L'\0' : std::wstring();
    SHFILEOPSTRUCTW op{};
    op.wFunc = operation;
    op.pFrom = fromList.c_str();
    op.pTo = to ? toList.c_str() : nullptr;
    op.fFlags = flags;
    return SHFileOperationW(&op);
}

// Copy and move differ only in the operation, its flags and the verb of their messages.
int CopyOrMove(lua_State* L, const wchar_t* function, UINT operation, FILEOP_FLAGS flags, const wchar_t* verb) {
    const std::wstring source = ExpandedArg(L, 1);
    if (!Exists(source)) {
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

// A junction or folder link: removing the link is enough, and walking into it would delete its target's files.
bool IsFolderLink(DWORD attributes) { return IsFolder(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A read-only file gets normal attributes first; false (with the last error set) when it stays.
bool DeleteOneFile(const std::wstring& path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

void ReportFailure(const ScriptCallback* onDeleteFailed, const std::wstring& path, DWORD error) {
    if (onDeleteFailed && *onDeleteFailed) onDeleteFailed->CallTextNumber(path, error);
}

std::wstring FolderKey(const std::wstring& path) {
    std::wstring full(MAX_PATH * 2, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length > 0 && length < full.size() ? length : 0);
    if (full.empty()) full = path;
    full = pym::WithoutTrailingSeparators(full);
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
    const DWORD temp = GetTempPathW(MAX_PATH + 1, buffer);
    if (temp > 0 && temp <= MAX_PATH) folders.push_back(FolderKey(buffer));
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

// The one walk behind both routines; it never stops early, whatever cannot be deleted is left (and reported).
void DeleteTree(const wchar_t* routine, const std::wstring& path, const ScriptCallback* onDeleteFailed) {
    DebugTrace(L"%ls %ls", routine, path.c_str());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool folder = IsFolder(attributes);
    if (!IsFolderLink(attributes)) {
        const std::wstring base = folder ? path : path.substr(0, path.size() - pym::FileNameOf(path).size());
        WIN32_FIND_DATAW entry{};
        pym::UniqueFindHandle find(FindFirstFileW((folder ? pym::JoinPath(path, L"*.*") : path).c_str(), &entry));
        for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &entry) != FALSE) {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = pym::JoinPath(base, name);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(routine, full, onDeleteFailed);
            } else if (!DeleteOneFile(full, entry.dwFileAttributes)) {
                ReportFailure(onDeleteFailed, full, GetLastError());
            }
        }
    }
    if (folder) {
        LeaveCurrentDirectory(path);
        RemoveDirectoryW(path.c_str());
    }
}

// Both recursive natives: a folder goes through the routine, a single file is deleted as it is.
int DelFileRecursive(lua_State* L, const wchar_t* function, bool withCallback) {
    DebugTrace(L"%ls", function);
    ScriptCallback onDeleteFailed;
    if (withCallback && lua_gettop(L) > 0 && lua_isfunction(L, -1)) onDeleteFailed = ScriptCallback::FromTop(L);
    const std::wstring path = ExpandedArg(L, 1);
    if (!Exists(path)) return pym::PushResult(L, true);
    if (PathIsDirectoryW(path.c_str())) {
        DebugTrace(L"PathIsDirectoryW");
        if (withCallback)
            DeleteDirectoriesEx(path, &onDeleteFailed);
        else
            DeleteDirectories(path);
    } else {
        DebugTrace(L"Path is file!");
        if (!DeleteFileW(path.c_str())) ReportFailure(&onDeleteFailed, path, GetLastError());
    }
    return 0;
}

}  // namespace

// Whatever a script asks, a shell or system folder is never walked; anything below it that is not one may go.
void DeleteDirectories(const std::wstring& path) {
    if (IsShellFolder(path)) return DebugTrace(L"DeleteDirectories refused: %ls is a system folder", path.c_str());
    DeleteTree(L"PymScriptEngine::DeleteDirectories", path, nullptr);
}

void DeleteDirectoriesEx(const std::wstring& path, const ScriptCallback* onDeleteFailed) {
    if (IsShellFolder(path)) return DebugTrace(L"DeleteDirectoriesEx refused: %ls is a system folder", path.c_str());
    DeleteTree(L"PymScriptEngine::DeleteDirectoriesEx", path, onDeleteFailed);
}

int Lua_CreateDirectory(lua_State* L) {
    const std::wstring path = ExpandedArg(L, 1);
    if (Exists(path)) return pym::PushResult(L, true);
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    if (Exists(path)) {
        DebugTrace(L"Create Directory %ls!\r\n", path.c_str());
        return pym::PushResult(L, true);
    }
    DebugTrace(kMissingFormat, L"Lua_CreateDirectory", path.c_str());
    return pym::PushResult(L, false);
}

int Lua_CopyFile(lua_State* L) { return CopyOrMove(L, L"Lua_CopyFile", FO_COPY, kCopyFlags, L"Copy"); }

int Lua_MoveFile(lua_State* L) { return CopyOrMove(L, L"Lua_MoveFile", FO_MOVE, kMoveFlags, L"Move"); }

int Lua_RenameFile(lua_State* L) {
    const std::wstring source = ExpandedArg(L, 1);
    if (!Exists(source)) {
        DebugTrace(kMissingFormat, L"Lua_RenameFile", source.c_str());
        return pym::PushResult(L, false);
    }
    const std::wstring target = ExpandedArg(L, 2);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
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
        if (!Exists(path)) return pym::PushResult(L, true);
        const int result = ShellFileOperation(FO_DELETE, path, nullptr, kDeleteFlags);
        if (result == 0) return pym::PushResult(L, true);
        const std::wstring text =
            L"无法删除\"" + path + L"\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！";
        // Unattended, nobody can close the holder: the file is left, as Ignore leaves it.
        const int answer = pym::AskUser(text, L"提示", MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDIGNORE);
        if (answer == IDABORT) ExitProcess(0);
        if (answer == IDRETRY) continue;
        DebugTrace(L"Delete %ls failed!\r\n", path.c_str());
        DebugTrace(kShellErrorFormat, result);
        return pym::PushResult(L, retried || answer == IDIGNORE);
    }
}

int Lua_DeleteFileEx(lua_State* L) {
    const std::wstring path = ExpandedArg(L, 1);
    if (!Exists(path)) return pym::PushResult(L, true);
    return pym::PushResult(L, ShellFileOperation(FO_DELETE, path, nullptr, kQuietDeleteFlags) == 0);
}

int Lua_DelFileRecursive(lua_State* L) { return DelFileRecursive(L, L"Lua_DelFileRecursive", false); }

int Lua_DelFileRecursiveEx(lua_State* L) { return DelFileRecursive(L, L"Lua_DelFileRecursiveEx", true); }

int Lua_DeleteFileAfterReboot(lua_State* L) {
    DebugTrace(L"Lua_DeleteFileAfterReboot");
    const std::wstring path = ExpandedArg(L, 1);
    if (!Exists(path)) return pym::PushResult(L, true);
    return pym::PushResult(L, MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE);
}

int Lua_PathFileExists(lua_State* L) { return pym::PushResult(L, Exists(pym::ArgText(L, 1))); }

int Lua_PathYetAnotherMakeUniqueName(lua_State* L) {
    const std::wstring path = pym::ArgText(L, 1);
    wchar_t buffer[MAX_PATH + 1] = {};
    const bool made = PathYetAnotherMakeUniqueName(buffer, path.c_str(), nullptr, nullptr) != FALSE;
    pym::PushText(L, made ? buffer : L"");
    return 1;
}

int Lua_GetTempPath(lua_State* L) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, buffer) == 0) {
        DebugTrace(L"GetTempPath Failed!");
        pym::PushText(L, L"");
        return 1;
    }
    // The scripts keep their temporary files in the local application-data folder.
    if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, FALSE)) DebugTrace(L"Get Local AppData Failed!");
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
