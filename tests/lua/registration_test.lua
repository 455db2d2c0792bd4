-- The script interface as a whole: exactly the 42 natives, the script types and the standard libraries.
local NATIVES = {
    "Lua_UnCompress7z", "Lua_RegSvr32", "Lua_RegistDll", "Lua_RegQuery", "Lua_RegAdd", "Lua_RegDel",
    "Lua_CreateShortcut", "Lua_CreateDirectory", "Lua_CopyFile", "Lua_CefRegister", "Lua_MoveFile",
    "Lua_RenameFile", "Lua_DeleteFile", "Lua_DeleteFileEx", "Lua_Exec", "Lua_ExplorerExec", "Lua_TaskKill",
    "Lua_SCM", "Lua_RegVarByCSIDL", "Lua_ExtractResource", "Lua_GetOSVersion", "Lua_GetFileVersion",
    "Lua_Logout", "Lua_MsgBox", "Lua_DelFileRecursive", "Lua_DelFileRecursiveEx", "Lua_DeleteFileAfterReboot",
    "Lua_IsWow64", "Lua_GetProcessId", "Lua_ExitWindows", "Lua_GetModuleFileName", "Lua_GetCommandLineArgv",
    "Lua_EnablePrivilege", "Lua_GetTempFileName", "Lua_GetTempPath", "Lua_ExpandEnv", "Lua_GetImagePathByPid",
    "Lua_GetDriverInstallPath", "Lua_KillAllTaskByName", "Lua_PathFileExists",
    "Lua_PathYetAnotherMakeUniqueName", "Lua_ShellExec",
}
assert(#NATIVES == 42)

-- The base library's functions (with the 5.2 compatibility names) and the library tables.
local STANDARD = {}
for name in ([[assert collectgarbage dofile error getmetatable ipairs load loadfile loadstring module next pairs
               pcall print rawequal rawget rawlen rawset require select setmetatable tonumber tostring type
               unpack xpcall]]):gmatch("%S+") do
    STANDARD[name] = "function"
end
for name in ("_G coroutine table io os string bit32 math debug package"):gmatch("%S+") do STANDARD[name] = "table" end
STANDARD._VERSION = "string"
STANDARD.arg = "table"  -- the runner's own
local TYPES = {"AString", "WString", "RawBuffer", "DllManager"}

local expected = {}
for name, kind in pairs(STANDARD) do expected[name] = kind end
for _, name in ipairs(NATIVES) do expected[name] = "function" end
for _, name in ipairs(TYPES) do expected[name] = "table" end
expected.GLibTab = "table"

for name, value in pairs(_G) do
    assert(expected[name], "unexpected global " .. tostring(name))
    assert(type(value) == expected[name], name .. " is a " .. type(value))
end
for name, kind in pairs(expected) do
    assert(type(_G[name]) == kind, "missing global " .. name)
end
for _, name in ipairs(NATIVES) do
    assert(debug.getinfo(_G[name], "S").what == "C", name .. " is native")
end
-- The types are also modules.
for _, name in ipairs(TYPES) do assert(package.loaded[name] == _G[name], name .. " in package.loaded") end
print("registration: 42 natives, 4 types, GLibTab, the standard libraries, nothing else")
