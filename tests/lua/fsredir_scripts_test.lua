-- File-system redirection and the scripts: only plain file calls may stand between fsredir:Disable() and
-- fsredir:Revert() in any edition's script, and while it is off the natives and library loads refuse to run.
-- Arguments: the scripts to check (the standard library's, the product's, productcommon.lua among them, the
-- template's and the example edition's).

-- The natives that may run while redirection is off: file-system calls with no library, COM or shell behind them.
local PLAIN = { Lua_RenameFile = true, Lua_PathFileExists = true, Lua_DeleteFileAfterReboot = true,
    Lua_Logout = true, Lua_ExpandEnv = true }

-- The problems of one script's text, each "line N: why".
local function lint(text, own_switch)
    local problems, open_at = {}, nil
    local number = 0
    for line in (text .. "\n"):gmatch("([^\n]*)\n") do
        number = number + 1
        local code = line:gsub("^%s+", ""):gsub("%s+$", "")
        if not own_switch and code:find("Wow64DisableWow64FsRedirection", 1, true) then
            problems[#problems + 1] = "line " .. number .. ": redirection switched off past fsredir"
        end
        if code:find("^fsredir[:.]Disable%(") then
            if open_at then problems[#problems + 1] = "line " .. number .. ": switched off twice" end
            open_at = number
        elseif code:find("^fsredir[:.]Revert%(") then
            open_at = nil
        elseif open_at and code ~= "" and not code:find("^%-%-") then
            local call = code:match("^local [%w_]+ = ([%w_]+)%b()$") or code:match("^([%w_]+)%b()$")
            if not PLAIN[call] then
                problems[#problems + 1] = "line " .. number .. ": not a plain file call while redirection is off: " .. code
            end
            if code:find("^end") or code:find("^function") then open_at = nil end
        end
    end
    if open_at then problems[#problems + 1] = "line " .. open_at .. ": never switched back on" end
    return problems
end

-- The check itself: what passes and what it finds.
local CASES = {
    { "fsredir:Disable()\nLua_RenameFile(a, b)\n-- note\n\nlocal ok = Lua_PathFileExists(p)\nfsredir:Revert()\n", 0 },
    { "Lua_CreateShortcut(a, b)\nGLibTab[p]:Get('x')()\n", 0 },
    { "fsredir:Disable()\nLua_CreateShortcut(a, b, '', nil)\nfsredir:Revert()\n", 1 },
    { "fsredir:Disable()\nlocal helper = GLibTab[path]\nfsredir:Revert()\n", 1 },
    { "fsredir:Disable()\nLua_Exec(link, 'taskbarunpin')\nLua_ShellExec(a, b)\nfsredir:Revert()\n", 2 },
    { "fsredir:Disable()\nif x then Lua_RenameFile(a, b) end\nfsredir:Revert()\n", 1 },
    { "fsredir:Disable()\nLua_DeleteFile(p)\n", 2 },  -- a shell delete, and never switched back on
    { "fsredir:Disable()\nfsredir:Disable()\nfsredir:Revert()\n", 1 },
    { "GLibTab.kernel32:Get('Wow64DisableWow64FsRedirection', 'int')(buffer)\n", 1 },
}
for index, case in ipairs(CASES) do
    local found = lint(case[1], false)
    assert(#found == case[2], string.format("check case %d: %d problems, want %d: %s", index, #found, case[2],
        table.concat(found, "; ")))
end

-- Every edition's scripts.
local common
local library = {}  -- the standard script library, which the product's scripts run behind
for _, path in ipairs(arg) do
    if path:find("[\\/]library[\\/][^\\/]+%.lua$") then library[#library + 1] = path end
    local file = assert(io.open(path, "rb"), path)
    local text = file:read("*a")
    file:close()
    local own = path:find("productcommon%.lua$") ~= nil
    if own then common = path end
    local found = lint(text, own)
    assert(#found == 0, path .. ": " .. table.concat(found, "; "))
end
assert(common, "productcommon.lua is among the scripts")

-- While it is off, the natives that load libraries, use COM or the shell, and library loads, refuse; plain file
-- calls run; switched back on, everything is as it was.
table.sort(library)  -- their names' order is the order they build on each other
for _, path in ipairs(library) do dofile(path) end
dofile(common)
local scratch = Lua_ExpandEnv("%TEMP%") .. "\\pym_fsredir_test"
Lua_DelFileRecursive(scratch)
Lua_CreateDirectory(scratch)
local file = assert(io.open(scratch .. "\\a.txt", "wb"))
file:write("a")
file:close()
local originals = {}
local REFUSED = { "Lua_CreateShortcut", "Lua_ShellExec", "Lua_ExplorerExec", "Lua_Exec", "Lua_CopyFile",
    "Lua_MoveFile", "Lua_DeleteFile", "Lua_DeleteFileEx", "Lua_CreateDirectory", "Lua_DelFileRecursive",
    "Lua_RegSvr32", "Lua_RegistDll", "Lua_MsgBox" }
for _, name in ipairs(REFUSED) do originals[name] = assert(_G[name], name) end

fsredir:Disable()
for _, name in ipairs(REFUSED) do
    local ok, message = pcall(_G[name], scratch .. "\\a.txt", scratch .. "\\b.lnk")
    assert(not ok and tostring(message):find(name .. " refused: file-system redirection is off", 1, true),
        name .. " ran while redirection was off: " .. tostring(message))
end
local ok, message = pcall(function() return GLibTab["ole32.dll"] end)
assert(not ok and tostring(message):find("loading ole32.dll refused", 1, true),
    "a library loaded while redirection was off: " .. tostring(message))
assert(Lua_PathFileExists(scratch .. "\\a.txt") == true, "a plain file call runs")
assert(Lua_RenameFile(scratch .. "\\a.txt", scratch .. "\\c.txt") == true, "a rename runs")
fsredir:Revert()

for _, name in ipairs(REFUSED) do assert(_G[name] == originals[name], name .. " is back after Revert") end
assert(GLibTab["ole32.dll"] ~= nil, "libraries load again after Revert")
fsredir:Revert()  -- a second Revert changes nothing
assert(Lua_DeleteFileEx(scratch .. "\\c.txt") == true, "the shell delete runs again")
Lua_DelFileRecursive(scratch)

print("fsredir scripts test passed")
