-- Creating folders, shell copy and move, and rename with replacement, as the scripts see their results.
local t = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local root = t.scratch("pym_files_copymove")
local env_root = "%TEMP%\\pym_files_copymove"

-- Folders: all missing parents, an existing folder, a path that cannot be a folder, expansion.
t.eq(Lua_CreateDirectory(root .. "\\a\\b\\c"), true, "nested folder")
t.eq(Lua_PathFileExists(root .. "\\a\\b\\c"), true, "nested folder exists")
t.eq(Lua_CreateDirectory(root .. "\\a\\b\\c"), true, "existing folder")
t.write(root .. "\\plain.txt", "plain")
t.eq(Lua_CreateDirectory(root .. "\\plain.txt\\sub"), false, "folder below a file")
t.eq(Lua_CreateDirectory(env_root .. "\\expanded"), true, "expanded folder")
t.eq(Lua_PathFileExists(root .. "\\expanded"), true, "expanded folder exists")
t.eq(Lua_CreateDirectory(root .. "\\中文 文件夹"), true, "non-ASCII folder")
t.eq(Lua_PathFileExists(root .. "\\中文 文件夹"), true, "non-ASCII folder exists")

-- Copy: a file to a new name, over an existing file, into missing parents, a folder tree; missing source; failure.
t.write(root .. "\\src.txt", "source")
t.write(root .. "\\old.txt", "old content")
local copies = {
    {root .. "\\src.txt", root .. "\\copy.txt", root .. "\\copy.txt"},
    {root .. "\\src.txt", root .. "\\old.txt", root .. "\\old.txt"},
    {env_root .. "\\src.txt", env_root .. "\\new\\deep\\src.txt", root .. "\\new\\deep\\src.txt"},
}
for _, case in ipairs(copies) do
    t.eq(Lua_CopyFile(case[1], case[2]), true, "copy to " .. case[2])
    t.eq(t.read(case[3]), "source", "copied content at " .. case[3])
end
t.eq(t.read(root .. "\\src.txt"), "source", "copy keeps its source")
t.write(root .. "\\a\\b\\c\\leaf.txt", "leaf")
t.eq(Lua_CopyFile(root .. "\\a", root .. "\\a2"), true, "copy of a folder tree")
t.eq(t.read(root .. "\\a2\\b\\c\\leaf.txt"), "leaf", "tree copied with its files")
t.eq(Lua_CopyFile(root .. "\\missing.txt", root .. "\\never.txt"), false, "copy of a missing source")
t.eq(Lua_PathFileExists(root .. "\\never.txt"), false, "nothing made for a missing source")
t.eq(Lua_CopyFile(root .. "\\src.txt", "Q:\\no drive\\src.txt"), false, "copy to a drive that does not exist")

-- Move: a file, a folder tree, over an existing file; missing source; failure leaves the source.
t.eq(Lua_MoveFile(root .. "\\copy.txt", root .. "\\moved.txt"), true, "move of a file")
t.eq(Lua_PathFileExists(root .. "\\copy.txt"), false, "moved file left its place")
t.eq(t.read(root .. "\\moved.txt"), "source", "moved content")
t.eq(Lua_MoveFile(root .. "\\a2", root .. "\\a3"), true, "move of a folder tree")
t.eq(t.read(root .. "\\a3\\b\\c\\leaf.txt"), "leaf", "moved tree")
t.eq(Lua_PathFileExists(root .. "\\a2"), false, "moved tree left its place")
t.write(root .. "\\target.txt", "target")
t.eq(Lua_MoveFile(env_root .. "\\moved.txt", env_root .. "\\target.txt"), true, "move over an existing file")
t.eq(t.read(root .. "\\target.txt"), "source", "move replaced the target")
t.eq(Lua_MoveFile(root .. "\\moved.txt", root .. "\\never.txt"), false, "move of a missing source")
t.eq(Lua_MoveFile(root .. "\\target.txt", "Q:\\no drive\\target.txt"), false, "move to a drive that does not exist")
t.eq(t.read(root .. "\\target.txt"), "source", "a failed move keeps its source")

-- Rename: a new name, replacing an existing file, a folder; missing source; a target folder that does not exist.
t.write(root .. "\\r1.txt", "one")
t.write(root .. "\\r2.txt", "two")
t.eq(Lua_RenameFile(root .. "\\r1.txt", root .. "\\r3.txt"), true, "rename to a new name")
t.eq(t.read(root .. "\\r3.txt"), "one", "renamed content")
t.eq(Lua_RenameFile(env_root .. "\\r3.txt", env_root .. "\\r2.txt"), true, "rename over an existing file")
t.eq(t.read(root .. "\\r2.txt"), "one", "rename replaced the target")
t.eq(Lua_PathFileExists(root .. "\\r3.txt"), false, "renamed file left its place")
t.eq(Lua_RenameFile(root .. "\\a3", root .. "\\a4"), true, "rename of a folder")
t.eq(t.read(root .. "\\a4\\b\\c\\leaf.txt"), "leaf", "renamed folder keeps its files")
t.eq(Lua_RenameFile(root .. "\\r1.txt", root .. "\\r5.txt"), false, "rename of a missing source")
t.eq(Lua_RenameFile(root .. "\\r2.txt", root .. "\\no folder\\r2.txt"), false, "rename into a missing folder")
t.eq(t.read(root .. "\\r2.txt"), "one", "a failed rename keeps its source")

-- Missing arguments read as empty paths: nothing to copy, move or rename.
t.eq(Lua_CopyFile(), false, "copy without arguments")
t.eq(Lua_MoveFile(), false, "move without arguments")
t.eq(Lua_RenameFile(), false, "rename without arguments")
t.eq(Lua_CreateDirectory(), false, "create without arguments")

Lua_DelFileRecursive(root)
print("ok")
