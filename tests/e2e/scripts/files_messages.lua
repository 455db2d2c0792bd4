-- Calls the file natives once for each debug message they give, in a fixed order, for the trace the test compares.
-- Argument: an empty folder to work in.
local root = arg[1]

local function write(path)
    local file = assert(io.open(path, "wb"), path)
    file:write("x")
    file:close()
end

Lua_CreateDirectory(root .. "\\new\\中文")
Lua_CreateDirectory(root .. "\\new")
write(root .. "\\f.txt")
Lua_CreateDirectory(root .. "\\f.txt\\sub")

Lua_CopyFile(root .. "\\f.txt", root .. "\\c.txt")
Lua_CopyFile(root .. "\\none.txt", root .. "\\c.txt")
Lua_CopyFile(root .. "\\f.txt", "Q:\\x.txt")
Lua_MoveFile(root .. "\\c.txt", root .. "\\m.txt")
Lua_MoveFile(root .. "\\none.txt", root .. "\\m.txt")
Lua_MoveFile(root .. "\\m.txt", "Q:\\x.txt")
Lua_RenameFile(root .. "\\m.txt", root .. "\\r.txt")
Lua_RenameFile(root .. "\\none.txt", root .. "\\r.txt")
Lua_RenameFile(root .. "\\r.txt", root .. "\\no\\r.txt")

-- Deletes that succeed or find nothing, and the name natives, say nothing.
Lua_DeleteFile(root .. "\\r.txt")
Lua_DeleteFile(root .. "\\none.txt")
Lua_DeleteFileEx(root .. "\\f.txt")
Lua_DeleteFileEx(root .. "\\none.txt")
Lua_PathFileExists(root)
Lua_PathYetAnotherMakeUniqueName(root .. "\\new")
Lua_GetTempPath()
Lua_GetTempFileName(root, "pym")
Lua_ExpandEnv("%TMP%")

Lua_CreateDirectory(root .. "\\tree\\sub")
write(root .. "\\tree\\a.txt")
write(root .. "\\tree\\sub\\b.txt")
Lua_DelFileRecursive(root .. "\\tree")
write(root .. "\\single.txt")
Lua_DelFileRecursive(root .. "\\single.txt")
Lua_DelFileRecursive(root .. "\\none.txt")
Lua_CreateDirectory(root .. "\\tree2\\sub")
Lua_DelFileRecursiveEx(root .. "\\tree2", function() return 0 end)
write(root .. "\\single.txt")
Lua_DelFileRecursiveEx(root .. "\\single.txt")
Lua_DeleteFileAfterReboot(root .. "\\none.txt")
print("done")
