-- Lua_Exec: missing files with each verb, waiting for a program started hidden in its own folder, privileges.
-- Argument: the proctool program.
local support = dofile(arg[0]:gsub("[^/\\]+$", "") .. "testsupport.lua")
local tool, tool_folder, read_file = support.tool, support.tool_folder, support.read
local base = support.scratch("pym_exec_test")

-- Nothing at the path: unpinning has nothing to do, everything else fails.
local missing = base .. "\\missing.lnk"
for _, case in ipairs({{"taskbarunpin", true}, {"Startunpin", true}, {"STARTUNPIN", true}, {"open", false},
                       {"taskbarpin", false}, {nil, false}}) do
    assert(Lua_Exec(missing, case[1]) == case[2], "missing file, verb " .. tostring(case[1]))
end
assert(Lua_Exec("%TEMP%\\pym_exec_test\\missing.exe", nil, "", true) == false)

-- With wait the verb is ignored, the program runs hidden in its own folder, and it has ended on return.
for _, verb in ipairs({"", "no-such-verb"}) do
    local marker = base .. "\\wait" .. #verb .. ".txt"
    os.remove(marker)
    assert(Lua_Exec(tool, verb, 'marker --delay 500 --file "' .. marker .. '" a b', true) == true)
    local text = assert(read_file(marker), "the call returned before the program ended")
    assert(text:find("show=0\n", 1, true), "not hidden: " .. text)
    assert(text:find("dir=" .. tool_folder .. "\n", 1, true), "not in its folder: " .. text)
    assert(text:find(" a b\n", 1, true), "parameters: " .. text)
end

-- Privileges of our own token: the two topmost arguments are name and flag.
assert(Lua_EnablePrivilege("SeDebugPrivilege", true) == true)
assert(Lua_EnablePrivilege("SeShutdownPrivilege", false) == true)
assert(Lua_EnablePrivilege("SeNoSuchPrivilege", true) == false)
assert(Lua_EnablePrivilege("SeNoSuchPrivilege", "SeDebugPrivilege", true) == true)
assert(Lua_EnablePrivilege() == false)

support.remove(base)
print("ok")
