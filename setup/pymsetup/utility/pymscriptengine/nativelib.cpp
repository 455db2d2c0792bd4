// Registration order of the script library; the natives of each family live in their own source files.
#include "nativelib.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "natives.h"

namespace pym {
namespace {

struct Opener {
    const char* name;
    lua_CFunction open;
};

const Opener kStandardLibraries[] = {
    {"_G", luaopen_base},   {"package", luaopen_package}, {"coroutine", luaopen_coroutine}, {"table", luaopen_table},
    {"io", luaopen_io},     {"os", luaopen_os},           {"string", luaopen_string},       {"bit32", luaopen_bit32},
    {"math", luaopen_math}, {"debug", luaopen_debug},
};

struct Native {
    const char* name;
    lua_CFunction function;
};

// The 42 natives in the order scripts see them registered.
const Native kNatives[] = {
    {"Lua_UnCompress7z", Lua_UnCompress7z},
    {"Lua_RegSvr32", Lua_RegSvr32},
    {"Lua_RegistDll", Lua_RegistDll},
    {"Lua_RegQuery", Lua_RegQuery},
    {"Lua_RegAdd", Lua_RegAdd},
    {"Lua_RegDel", Lua_RegDel},
    {"Lua_CreateShortcut", Lua_CreateShortcut},
    {"Lua_CreateDirectory", Lua_CreateDirectory},
    {"Lua_CopyFile", Lua_CopyFile},
    {"Lua_CefRegister", Lua_CefRegister},
    {"Lua_MoveFile", Lua_MoveFile},
    {"Lua_RenameFile", Lua_RenameFile},
    {"Lua_DeleteFile", Lua_DeleteFile},
    {"Lua_DeleteFileEx", Lua_DeleteFileEx},
    {"Lua_Exec", Lua_Exec},
    {"Lua_ExplorerExec", Lua_ExplorerExec},
    {"Lua_TaskKill", Lua_TaskKill},
    {"Lua_SCM", Lua_SCM},
    {"Lua_RegVarByCSIDL", Lua_RegVarByCSIDL},
    {"Lua_ExtractResource", Lua_ExtractResource},
    {"Lua_GetOSVersion", Lua_GetOSVersion},
    {"Lua_GetFileVersion", Lua_GetFileVersion},
    {"Lua_Logout", Lua_Logout},
    {"Lua_MsgBox", Lua_MsgBox},
    {"Lua_DelFileRecursive", Lua_DelFileRecursive},
    {"Lua_DelFileRecursiveEx", Lua_DelFileRecursiveEx},
    {"Lua_DeleteFileAfterReboot", Lua_DeleteFileAfterReboot},
    {"Lua_IsWow64", Lua_IsWow64},
    {"Lua_GetProcessId", Lua_GetProcessId},
    {"Lua_ExitWindows", Lua_ExitWindows},
    {"Lua_GetModuleFileName", Lua_GetModuleFileName},
    {"Lua_GetCommandLineArgv", Lua_GetCommandLineArgv},
    {"Lua_EnablePrivilege", Lua_EnablePrivilege},
    {"Lua_GetTempFileName", Lua_GetTempFileName},
    {"Lua_GetTempPath", Lua_GetTempPath},
    {"Lua_ExpandEnv", Lua_ExpandEnv},
    {"Lua_GetImagePathByPid", Lua_GetImagePathByPid},
    {"Lua_GetDriverInstallPath", Lua_GetDriverInstallPath},
    {"Lua_KillAllTaskByName", Lua_KillAllTaskByName},
    {"Lua_PathFileExists", Lua_PathFileExists},
    {"Lua_PathYetAnotherMakeUniqueName", Lua_PathYetAnotherMakeUniqueName},
    {"Lua_ShellExec", Lua_ShellExec},
};
static_assert(sizeof kNatives / sizeof kNatives[0] == 42, "the script interface has 42 natives");

// os.exit([code]): a hook runs on the window's worker thread, and the C runtime's exit would run the static
// destructors (GDI+ unloaded, the script state closed) while the window's thread still paints with them. The
// process ends at once instead, its C streams flushed (the log writes every line itself). true and false stand for
// success and failure, as in Lua; a second argument (close the state first) changes nothing.
int ExitNow(lua_State* L) {
    int code = EXIT_SUCCESS;
    if (lua_isboolean(L, 1))
        code = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        code = static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

void Require(lua_State* L, const Opener& opener) {
    luaL_requiref(L, opener.name, opener.open, 1);
    lua_pop(L, 1);
}

}  // namespace

void OpenNativeLibrary(lua_State* L) {
    for (const Opener& library : kStandardLibraries) Require(L, library);
    lua_getglobal(L, "os");
    lua_pushcfunction(L, ExitNow);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pop(L, 1);

    const Opener kScriptTypes[] = {
        {"AString", luaopen_AString},
        {"WString", luaopen_WString},
        {"RawBuffer", luaopen_RawBuffer},
        {"DllManager", luaopen_DllManager},
    };
    for (const Opener& type : kScriptTypes) Require(L, type);
    OpenGLibTab(L);

    for (const Native& native : kNatives) {
        lua_pushcfunction(L, native.function);
        lua_setglobal(L, native.name);
    }
}

}  // namespace pym
