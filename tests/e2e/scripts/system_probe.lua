-- Prints the system queries that depend on the machine: Windows major version, WOW64, the Program Files folder.
print("os=" .. Lua_GetOSVersion())
print("wow64=" .. tostring(Lua_IsWow64()))
print("programfiles=" .. Lua_GetDriverInstallPath())
