// The Lua_* natives of each family, registered in their fixed order by the native library.
#pragma once

#include <string>

struct lua_State;

// Script types and the native call bridge (opened before the natives, each returning its library table).
int luaopen_AString(lua_State* L);
int luaopen_WString(lua_State* L);
int luaopen_RawBuffer(lua_State* L);
int luaopen_DllManager(lua_State* L);
// Stores the global GLibTab, which loads a DLL on first indexing by its name or path.
void OpenGLibTab(lua_State* L);

// Resource extraction.
int Lua_UnCompress7z(lua_State* L);
int Lua_ExtractResource(lua_State* L);

// Files and folders.
int Lua_CreateDirectory(lua_State* L);
int Lua_CopyFile(lua_State* L);
int Lua_MoveFile(lua_State* L);
int Lua_RenameFile(lua_State* L);
int Lua_DeleteFile(lua_State* L);
int Lua_DeleteFileEx(lua_State* L);
int Lua_DelFileRecursive(lua_State* L);
int Lua_DelFileRecursiveEx(lua_State* L);
int Lua_DeleteFileAfterReboot(lua_State* L);
int Lua_GetTempFileName(lua_State* L);
int Lua_GetTempPath(lua_State* L);
int Lua_ExpandEnv(lua_State* L);
int Lua_PathFileExists(lua_State* L);
int Lua_PathYetAnotherMakeUniqueName(lua_State* L);
class ScriptCallback;
// The engine's recursive removal of a folder tree; the Ex form reports each file it cannot delete.
void DeleteDirectories(const std::wstring& path);
void DeleteDirectoriesEx(const std::wstring& path, const ScriptCallback* onDeleteFailed);

// Registry and component registration.
int Lua_RegSvr32(lua_State* L);
int Lua_RegistDll(lua_State* L);
int Lua_RegQuery(lua_State* L);
int Lua_RegAdd(lua_State* L);
int Lua_RegDel(lua_State* L);
int Lua_CefRegister(lua_State* L);
int Lua_RegVarByCSIDL(lua_State* L);

// Shortcuts and the shell.
int Lua_CreateShortcut(lua_State* L);
int Lua_ExplorerExec(lua_State* L);
int Lua_ShellExec(lua_State* L);

// Processes and services.
int Lua_Exec(lua_State* L);
int Lua_TaskKill(lua_State* L);
int Lua_SCM(lua_State* L);
int Lua_GetProcessId(lua_State* L);
int Lua_ExitWindows(lua_State* L);
int Lua_EnablePrivilege(lua_State* L);
int Lua_GetImagePathByPid(lua_State* L);
int Lua_KillAllTaskByName(lua_State* L);

// System queries and messages.
int Lua_GetOSVersion(lua_State* L);
int Lua_GetFileVersion(lua_State* L);
int Lua_Logout(lua_State* L);
int Lua_MsgBox(lua_State* L);
int Lua_IsWow64(lua_State* L);
int Lua_GetModuleFileName(lua_State* L);
int Lua_GetCommandLineArgv(lua_State* L);
int Lua_GetDriverInstallPath(lua_State* L);
