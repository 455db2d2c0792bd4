// The Lua_* natives of each family, registered in their fixed order by the native library.
#pragma once

struct lua_State;

// Resource extraction.
int Lua_UnCompress7z(lua_State* L);
int Lua_ExtractResource(lua_State* L);

// Files and folders.

// Registry and component registration.

// Shortcuts and the shell.

// Processes and services.

// System queries and messages.
