// Shortcut and shell natives: .lnk and .url files, starting programs through explorer.exe or the shell.
#include <windows.h>
#include <intshcut.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <lua.h>

#include "debugtrace.h"
#include "desktoplaunch.h"
#include "handles.h"
#include "nativeargs.h"
#include "paths.h"
#include "natives.h"

using pym::DebugTrace;

namespace {

// False for an absent argument as well as for a value; only a nil actually passed at that index
// counts.
bool IsExplicitNil(lua_State* L, int index) { return index <= lua_gettop(L) && lua_isnil(L, index); }

// The IPersistFile handed out is a second interface of the same object, so it keeps the object
// alive once the local pointer is released on return. The URL has to be set before that, since the
// caller only saves.
bool MakeInternetShortcut(const std::wstring& url, pym::ComPtr<IPersistFile>& file) {
    pym::ComPtr<IUniformResourceLocatorW> shortcut;
    if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_ALL, IID_IUniformResourceLocatorW,
                                shortcut.put_void()))) {
        PYM_TRACE_FAILURE(L"CoCreateInstance(CLSID_InternetShortcut) failed!");
        return false;
    }
    if (FAILED(shortcut->SetURL(url.c_str(), 0))) return PYM_TRACE_FAILED_CALL(L"SetURL %ls failed!\r\n", url.c_str());
    if (FAILED(shortcut->QueryInterface(IID_IPersistFile, file.put_void()))) {
        PYM_TRACE_FAILURE(L"QueryInterface IID_IPersistFile failed!");
        return false;
    }
    return true;
}

// The target arrives already expanded; the Lua state is used only to read arguments 3 and 4.
bool MakeShellLink(lua_State* L, const std::wstring& target, pym::ComPtr<IPersistFile>& file) {
    pym::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, link.put_void()))) {
        PYM_TRACE_FAILURE(L"CoCreateInstance(CLSID_ShellLink) failed!");
        return false;
    }
    // The arguments and the description count only in the four-argument form.
    if (lua_gettop(L) >= 4) {
        // A nil leaves the link's field untouched, while any other value that is not text or a
        // number reads as empty and is set as an empty string.
        if (!IsExplicitNil(L, 3)) {
            const std::wstring arguments = pym::ArgText(L, 3);
            if (FAILED(link->SetArguments(arguments.c_str())))
                return PYM_TRACE_FAILED_CALL(L"SetArguments %ls failed!\r\n", arguments.c_str());
        }
        if (!IsExplicitNil(L, 4)) {
            const std::wstring description = pym::ArgText(L, 4);
            if (FAILED(link->SetDescription(description.c_str())))
                return PYM_TRACE_FAILED_CALL(L"SetDescription %ls failed!\r\n", description.c_str());
        }
    }
    if (FAILED(link->SetPath(target.c_str()))) return PYM_TRACE_FAILED_CALL(L"SetPath %ls failed!\r\n", target.c_str());
    // The program starts in its own folder, so files it opens by relative path are looked up
    // beside it.
    const std::wstring folder = pym::ParentFolder(target);
    if (FAILED(link->SetWorkingDirectory(folder.c_str())))
        return PYM_TRACE_FAILED_CALL(L"SetWorkingDirectory %ls failed!\r\n", folder.c_str());
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) {
        PYM_TRACE_FAILURE(L"QueryInterface IID_IPersistFile failed!");
        return false;
    }
    return true;
}

}  // namespace

int Lua_CreateShortcut(lua_State* L) {
    const pym::ComApartment com;  // declared first: every COM pointer below is released before it ends
    const std::wstring target = pym::ArgText(L, 1);
    const std::wstring shortcut = pym::ExpandPath(pym::ArgText(L, 2));
    const std::wstring folder = pym::ParentFolder(shortcut);
    // Creates missing intermediate folders too. The result is not checked here: if the folder is
    // still missing, Save below fails and its trace reports it.
    if (!folder.empty() && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);

    pym::ComPtr<IPersistFile> file;
    // The URL test and the URL itself use the raw text, so an escape such as %20 is never taken
    // for part of an environment reference. Something like %ProgramFiles%\a.exe has no URL scheme,
    // so it is expanded and becomes a shell link.
    const bool made = PathIsURLW(target.c_str()) ? MakeInternetShortcut(target, file)
                                                 : MakeShellLink(L, pym::ExpandPath(target), file);
    if (!made) return pym::PushResult(L, false);
    if (FAILED(file->Save(shortcut.c_str(), TRUE)))
        return pym::PushResult(L, PYM_TRACE_FAILED_CALL(L"Save %ls failed!\r\n", shortcut.c_str()));
    DebugTrace(L"Save Shortcut %ls \r\n", shortcut.c_str());
    return pym::PushResult(L, true);
}

// A missing argument is passed on as empty text, and the launch outcome becomes the script's
// boolean.
int Lua_ExplorerExec(lua_State* L) {
    return pym::PushResult(L, pym::LaunchThroughShellProcess(pym::ArgText(L, 1), pym::ArgText(L, 2)));
}

int Lua_ShellExec(lua_State* L) {
    // Both strings stay in locals because the structure below holds only pointers into them, which
    // must remain valid until ShellExecuteExW returns.
    const std::wstring program = pym::ArgText(L, 1);
    const std::wstring parameters = pym::ArgText(L, 2);
    // Zeroed flags request no process handle, so there is none to close, and true means only that
    // the launch succeeded, not that the program finished.
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    return pym::PushResult(L, ShellExecuteExW(&info) != FALSE);
}
