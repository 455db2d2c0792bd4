-- Deletes, moves and renames of a file that another process holds for a moment (as a scanner does) succeed once
-- it lets go; one that stays held still fails, after a bounded retry.
local t = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local holder = arg[0]:gsub("[^\\/]+$", "") .. "files_holder.lua"
local root = t.scratch("pym_files_held")
local sleep = GLibTab.kernel32:Get("Sleep")

-- Starts the holder on `path` for `ms` milliseconds and returns once it holds the file.
local function hold(path, ms)
    os.remove(path .. ".held")
    assert(Lua_ShellExec(Lua_GetModuleFileName(), '"' .. holder .. '" "' .. path .. '" ' .. ms), "holder started")
    for _ = 1, 1500 do
        if Lua_PathFileExists(path .. ".held") then return end
        sleep(20)
    end
    error("the holder never held " .. path)
end

local function file_in(folder, name)
    Lua_CreateDirectory(folder)
    local path = folder .. "\\" .. name
    t.write(path, name)
    return path
end

-- Each case: what it does to the held file, and the path that must be gone afterwards.
local cases = {
    {"Lua_DeleteFile", function(p) return Lua_DeleteFile(p) end},
    {"Lua_DeleteFileEx", function(p) return Lua_DeleteFileEx(p) end},
    {"Lua_DelFileRecursive of the file", function(p) Lua_DelFileRecursive(p) return true end},
    {"Lua_DelFileRecursiveEx of its folder", function(p)
        local folder = p:match("^(.*)\\[^\\]*$")
        Lua_DelFileRecursiveEx(folder, function(path, code) error("reported " .. path .. " " .. code) end)
        return not Lua_PathFileExists(folder)
    end},
    {"Lua_MoveFile", function(p) return Lua_MoveFile(p, p .. ".moved") end},
    {"Lua_RenameFile", function(p) return Lua_RenameFile(p, p .. ".renamed") end},
}
for index, case in ipairs(cases) do
    local folder = root .. "\\case" .. index
    local path = file_in(folder, "held.txt")
    hold(path, 200)
    t.eq(case[2](path), true, case[1] .. " of a file held for 200 ms")
    t.eq(Lua_PathFileExists(path), false, case[1] .. ": the held file is gone from its name")
end

-- A file that stays held: the quiet delete gives up (false) and the file stays.
local kept = file_in(root .. "\\kept", "held.txt")
hold(kept, 3000)
t.eq(Lua_DeleteFileEx(kept), false, "Lua_DeleteFileEx of a file that stays held")
t.eq(Lua_PathFileExists(kept), true, "the file that stays held is still there")

print("files held test passed")
