-- Path tests and names: existence, unique names, temporary files, the local data folder, environment expansion.
local t = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local root = t.scratch("pym_files_names")
local temp = os.getenv("TMP")

-- Existence: files and folders; the path is taken as it is, without expansion.
t.write(root .. "\\here.txt", "here")
local exists = {
    {root .. "\\here.txt", true}, {root, true}, {root .. "\\none.txt", false}, {"", false},
    {"%TEMP%", false}, {Lua_ExpandEnv("%TEMP%"), true},
}
for _, case in ipairs(exists) do t.eq(Lua_PathFileExists(case[1]), case[2], "exists: " .. case[1]) end
t.eq(Lua_PathFileExists(), false, "exists without an argument")

-- Unique names: in the same folder, never an existing path, a new one again once the last is taken.
local function folder_of(path) return path:match("^(.*)\\[^\\]*$") end
local taken = {[root .. "\\here.txt"] = true}
local template = root .. "\\here.txt"
for round = 1, 3 do
    local name = Lua_PathYetAnotherMakeUniqueName(template)
    t.eq(type(name), "string", "unique name is text, round " .. round)
    t.eq(folder_of(name), root, "unique name in the template's folder, round " .. round)
    t.eq(taken[name], nil, "unique name is new, round " .. round .. ": " .. name)
    t.eq(Lua_PathFileExists(name), false, "unique name does not exist, round " .. round)
    taken[name] = true
    t.write(name, "taken")
end
local fresh = Lua_PathYetAnotherMakeUniqueName(root .. "\\fresh.txt")
t.eq(Lua_PathFileExists(fresh), false, "unique name for a free path does not exist")
t.eq(folder_of(fresh), root, "unique name for a free path stays in its folder")

-- Temporary files: made empty in the (expanded) folder with the prefix, each call a new one; nil without a folder.
local made = {}
for round = 1, 2 do
    local path = Lua_GetTempFileName("%TEMP%\\pym_files_names", "pym")
    t.eq(type(path), "string", "temp file name, round " .. round)
    t.eq(folder_of(path), root, "temp file in the folder, round " .. round)
    t.eq(path:match("[^\\]*$"):sub(1, 3):lower(), "pym", "temp file prefix, round " .. round)
    t.eq(t.read(path), "", "temp file made empty, round " .. round)
    t.eq(made[path], nil, "temp file new, round " .. round)
    made[path] = true
end
t.eq(Lua_GetTempFileName(root .. "\\no folder", "pym"), nil, "temp file in a missing folder")

-- The "temp path" of the scripts is the local application-data folder, with no trailing separator.
local data = Lua_GetTempPath()
t.eq(data, os.getenv("LOCALAPPDATA"), "local application data")
t.eq(data:sub(-1) ~= "\\", true, "no trailing separator")
t.eq(data ~= temp, true, "not the temp folder")
t.eq(Lua_PathFileExists(data), true, "local application data exists")

-- Expansion: %TMP% as the environment holds it; the last argument counts; unknown names stay; too long is empty.
local expansions = {
    {{"%TMP%"}, temp}, {{"ignored", "%TMP%"}, temp}, {{"%TMP%\\x"}, temp .. "\\x"}, {{}, ""}, {{""}, ""},
    {{42}, "42"}, {{"%PYM_NOT_SET_ANYWHERE%"}, "%PYM_NOT_SET_ANYWHERE%"}, {{string.rep("a", 300)}, ""},
}
for _, case in ipairs(expansions) do
    t.eq(Lua_ExpandEnv(table.unpack(case[1])), case[2], "expand " .. table.concat(case[1], ","))
end
t.eq(temp:sub(-1) ~= "\\", true, "TMP without a trailing separator")

Lua_DelFileRecursive(root)
print("ok")
