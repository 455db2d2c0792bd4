-- Finding, locating and ending processes by name and id: three copies of a program of ours under its own name.
-- Argument: the proctool program.
local support = dofile(arg[0]:gsub("[^/\\]+$", "") .. "testsupport.lua")
local tool = support.tool
local base = support.scratch("pym_lookup_test")
local name = "pymlookup.exe"
local copy = base .. "\\" .. name

local source = assert(io.open(tool, "rb"))
local target = assert(io.open(copy, "wb"))
target:write(source:read("*a"))
source:close()
target:close()

local function ids(...)
    return {Lua_GetProcessId(...)}
end

-- Wine keeps an ended process's object for a moment after it ends: ask again after short pauses, a bounded
-- number of times.
local function eventually(check)
    for _ = 1, 50 do
        if check() then return true end
        Lua_Exec(tool, nil, "sleep --timeout 0", true)
    end
    return false
end

-- Unknown names: the single number -1, and nothing to end counts as success.
local unknown = ids("pym-no-such-program.exe")
assert(#unknown == 1 and unknown[1] == -1, "unknown name: " .. #unknown .. " results")
assert(Lua_TaskKill("pym-no-such-program.exe", nil) == true)
assert(Lua_KillAllTaskByName("pym-no-such-program.exe") == true)
assert(Lua_TaskKill(0, nil) == true, "id 0 is success without doing anything")

local function body()
    for _ = 1, 3 do assert(Lua_ShellExec(copy, "sleep --timeout 60") == true) end
    local running = ids(name)
    assert(#running == 3, "three copies expected, got " .. #running)
    -- Any case; the name is read from the last argument.
    local upper = ids(name:upper())
    local last = ids("ignored.exe", name)
    for i = 1, 3 do
        assert(upper[i] == running[i] and last[i] == running[i], "look-up differs at " .. i)
        local path = Lua_GetImagePathByPid(running[i])
        assert(type(path) == "string" and path:match("^%a:\\"), "not a drive path: " .. tostring(path))
        assert(path:lower() == copy:lower(), "image path " .. path)
    end
    assert(Lua_GetImagePathByPid("ignored", running[1]):lower() == copy:lower(), "pid is read from the last argument")

    -- By name only the first one found ends.
    assert(Lua_KillAllTaskByName(name) == true)
    local left = ids(name)
    assert(#left == 2 and left[1] == running[2] and left[2] == running[3], "KillAllTaskByName ended " .. 3 - #left)
    assert(eventually(function() return select("#", Lua_GetImagePathByPid(running[1])) == 0 end),
           "an ended process has no image path")

    -- By id (numeric text too), and by name through Lua_TaskKill.
    assert(Lua_TaskKill(tostring(running[2]), nil) == true)
    assert(#ids(name) == 1 and ids(name)[1] == running[3])
    assert(Lua_TaskKill(name, nil) == true)
    local none = ids(name)
    assert(#none == 1 and none[1] == -1, "copies left")
end

-- Whatever failed, no copy outlives the test.
local ok, failure = pcall(body)
for _ = 1, 3 do Lua_KillAllTaskByName(name) end
assert(ok, failure)

support.remove(base)
print("ok")
