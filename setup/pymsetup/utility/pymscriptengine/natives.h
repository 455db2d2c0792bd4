// The Lua_* natives of each family, registered in their fixed order by the native library.
#pragma once

struct lua_State;

// Resource extraction.
int Lua_UnCompress7z(lua_State* L);
int Lua_ExtractResource(lua_State* L);

// Files and folders.

// Registry and component registration.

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
