-- The deleting natives: results for missing and existing paths, shell deletes, recursive deletes of read-only trees.
local t = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local root = t.scratch("pym_files_delete")

-- A tree with read-only files at every depth, a plain file and a nested empty folder.
local function make_tree(at)
    Lua_CreateDirectory(at .. "\\sub\\deeper\\empty")
    for _, name in ipairs({"\\top.txt", "\\sub\\mid.txt", "\\sub\\deeper\\low.txt"}) do
        t.write(at .. name, name)
        t.make_readonly(at .. name)
    end
    t.write(at .. "\\sub\\plain.txt", "plain")
    return at
end

local function never_called(path, code) error("delete reported a failure: " .. tostring(path) .. " " .. tostring(code)) end

-- Every deleting function answers true for a path that does not exist.
local missing = root .. "\\missing\\none.txt"
local deleters = {
    Lua_DeleteFile = Lua_DeleteFile, Lua_DeleteFileEx = Lua_DeleteFileEx, Lua_DelFileRecursive = Lua_DelFileRecursive,
    Lua_DelFileRecursiveEx = Lua_DelFileRecursiveEx, Lua_DeleteFileAfterReboot = Lua_DeleteFileAfterReboot,
}
for name, delete in pairs(deleters) do
    t.eq(t.count(delete(missing)), 1, name .. " gives one value for a missing path")
    t.eq(delete(missing), true, name .. " of a missing path")
end
t.eq(Lua_DelFileRecursiveEx(missing, never_called), true, "recursive Ex with a callback, missing path")

-- Recursive deletes of trees give no value, remove read-only files, and call no callback when all goes.
local trees = {
    {"plain", function(p) return Lua_DelFileRecursive(p) end},
    {"ex without callback", function(p) return Lua_DelFileRecursiveEx(p) end},
    {"ex with callback", function(p) return Lua_DelFileRecursiveEx(p, never_called) end},
    {"ex with a non-function", function(p) return Lua_DelFileRecursiveEx(p, "not a function") end},
    {"expanded", function(p) return Lua_DelFileRecursive(p:gsub("^.-\\pym_files_delete", "%%TEMP%%\\pym_files_delete")) end},
}
for _, case in ipairs(trees) do
    local tree = make_tree(root .. "\\tree " .. case[1])
    t.eq(t.count(case[2](tree)), 0, case[1] .. ": no value")
    t.eq(Lua_PathFileExists(tree), false, case[1] .. ": tree removed")
end

-- A single file: no value, and it is gone.
for _, delete in ipairs({Lua_DelFileRecursive, Lua_DelFileRecursiveEx}) do
    t.write(root .. "\\single.txt", "single")
    t.eq(t.count(delete(root .. "\\single.txt")), 0, "single file: no value")
    t.eq(Lua_PathFileExists(root .. "\\single.txt"), false, "single file removed")
end

-- Named the folder a path must be reached from, the recursive deletes remove a path below it (a file or a tree,
-- the folder itself not) and nothing outside it; the callback of the Ex variant stands before that folder.
local within = root .. "\\within"
local cases = {
    {"plain", function(p, w) return Lua_DelFileRecursive(p, w) end},
    {"ex", function(p, w) return Lua_DelFileRecursiveEx(p, never_called, w) end},
    {"ex without callback", function(p, w) return Lua_DelFileRecursiveEx(p, nil, w) end},
}
for _, case in ipairs(cases) do
    make_tree(within .. "\\inside")
    t.write(within .. "\\file.txt", "file")
    make_tree(root .. "\\outside")
    t.eq(t.count(case[2](within .. "\\inside", within)), 0, case[1] .. " below: no value")
    t.eq(Lua_PathFileExists(within .. "\\inside"), false, case[1] .. ": the tree below goes")
    case[2](within .. "\\file.txt", "%TEMP%\\pym_files_delete\\within\\")
    t.eq(Lua_PathFileExists(within .. "\\file.txt"), false, case[1] .. ": the file below goes")
    for _, outside in ipairs({root .. "\\outside", within .. "\\..\\outside", within}) do
        case[2](outside, within)
        t.eq(Lua_PathFileExists(outside), true, case[1] .. ": not below, kept: " .. outside)
    end
    Lua_DelFileRecursive(root .. "\\outside")
end

-- Shell deletes: files and whole folders, permanently, expanded paths.
local shell = {{"Lua_DeleteFile", Lua_DeleteFile}, {"Lua_DeleteFileEx", Lua_DeleteFileEx}}
for _, case in ipairs(shell) do
    local name, delete = case[1], case[2]
    t.write(root .. "\\shell.txt", "shell")
    t.eq(delete("%TEMP%\\pym_files_delete\\shell.txt"), true, name .. " of a file")
    t.eq(Lua_PathFileExists(root .. "\\shell.txt"), false, name .. ": file removed")
    Lua_CreateDirectory(root .. "\\shell\\sub")
    t.write(root .. "\\shell\\sub\\f.txt", "f")
    t.eq(delete(root .. "\\shell"), true, name .. " of a folder tree")
    t.eq(Lua_PathFileExists(root .. "\\shell"), false, name .. ": folder removed")
end

-- Scheduling an existing file for the next restart succeeds and leaves the file until then.
t.write(root .. "\\later.txt", "later")
t.eq(Lua_DeleteFileAfterReboot(root .. "\\later.txt"), true, "delete after reboot of an existing file")
t.eq(t.read(root .. "\\later.txt"), "later", "the file stays until the restart")

t.eq(Lua_DelFileRecursive(root), nil, "scratch removed")
t.eq(Lua_PathFileExists(root), false, "scratch gone")
print("ok")
