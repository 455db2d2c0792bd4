// System query and message natives: Windows version, WOW64, file versions, own path, argv, drives, boxes, log notes.
#include <windows.h>

#include <lua.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commandline.h"
#include "debugtrace.h"
#include "dllsearch.h"
#include "edition.h"
#include "fileversion.h"
#include "getproc.h"
#include "handles.h"
#include "luanumber.h"
#include "nativeargs.h"
#include "natives.h"
#include "systemtext.h"
#include "textconv.h"
#include "unattended.h"
#include "baselog.h"

namespace {

// The file version of a version resource as "a.b.c.d"; empty when there is none.
std::wstring FileVersionText(const std::wstring& path) {
    VS_FIXEDFILEINFO fixed{};
    if (!pym::ReadFixedVersion(path, fixed)) return {};
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%d.%d.%d.%d", HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                  HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS));
    return text;
}

std::vector<std::wstring> FixedDriveRoots() {
    std::vector<std::wstring> roots;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i <= 30; ++i) {
        if (!(mask & (1u << i))) continue;
        wchar_t root[8] = {};
        std::swprintf(root, 8, L"%c%ls", L'A' + i, L":");
        if (GetDriveTypeW(root) == DRIVE_FIXED) roots.push_back(root);
    }
    return roots;
}

}  // namespace

// The major version, and the minor one second: Vista and Windows 7 share the major version 6.
int Lua_GetOSVersion(lua_State* L) {
    const DWORD version = GetVersion();
    lua_pushnumber(L, LOBYTE(LOWORD(version)));
    lua_pushnumber(L, HIBYTE(LOWORD(version)));
    return 2;
}

int Lua_IsWow64(lua_State* L) {
    BOOL wow64 = FALSE;
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    const auto isWow64 = pym::GetProc<BOOL WINAPI(HANDLE, PBOOL)>(kernel, "IsWow64Process");
    if (isWow64 && !isWow64(GetCurrentProcess(), &wow64)) wow64 = FALSE;
    lua_pushboolean(L, wow64 ? 1 : 0);
    return 1;
}

int Lua_GetFileVersion(lua_State* L) {
    pym::PushText(L, FileVersionText(pym::ArgText(L, 1)));
    return 1;
}

int Lua_GetModuleFileName(lua_State* L) {
    // Only a module already loaded counts; an unknown name falls back to the installer itself.
    const HMODULE module = lua_gettop(L) >= 1 ? GetModuleHandleW(pym::ArgText(L, 1).c_str()) : nullptr;
    pym::PushText(L, pym::ModulePath(module));
    return 1;
}

int Lua_GetCommandLineArgv(lua_State* L) {
    const std::vector<std::wstring> arguments = pym::SplitCommandLine(GetCommandLineW());
    if (arguments.empty()) return 0;
    lua_createtable(L, static_cast<int>(arguments.size()), 0);
    for (size_t i = 0; i < arguments.size(); ++i) {
        pym::PushText(L, arguments[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int Lua_GetDriverInstallPath(lua_State* L) {
    const std::vector<std::wstring> roots = FixedDriveRoots();
    // A per-user edition installs into the user's own programs folder, on whatever drive the profile lies.
    const std::wstring programs = pym::edition::ProgramsFolder();
    const std::wstring fallback = programs.empty() ? programs : programs + L"\\";
    std::wstring result = fallback;
    if (!pym::edition::PerUser() && fallback.size() >= 2) {
        for (size_t i = 1; i < roots.size(); ++i) {
            const std::wstring candidate = roots[i] + fallback.substr(2);
            if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
                result = candidate;
                break;
            }
        }
    }
    pym::PushText(L, result);
    return 1;
}

int Lua_MsgBox(lua_State* L) {
    const int count = lua_gettop(L);
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;
    if (count >= 1 && count <= 3) text = pym::ArgText(L, 1);
    if (count >= 2 && count <= 3) caption = pym::ArgText(L, 2);
    if (count == 3) type = pym::LuaToUInt32(L, 3);
    lua_pushnumber(L, pym::AskUser(text, caption, type));
    return 1;
}

int Lua_Logout(lua_State* L) {
    const std::wstring text = pym::ArgText(L, 1);
    pym::DebugTrace(L"%ls", text.c_str());
    PYM_LOG_INFO("log:{}", pym::WideToAnsi(text));
    return 0;
}
