-- Unpacks a 7z file with the engine's native and prints what happened: a line per callback, then the result.
-- Arguments: archive, destination. PYM_DECISION: the create-failure answer ("nil" answers nothing, "none" gives
-- no create-failure callback at all). PYM_HANG_AFTER: a path after whose file the script writes the file
-- PYM_HANG_MARK and stops in the callback until it is killed.
local archive, dest = arg[1], arg[2]
local decision = os.getenv("PYM_DECISION")
local hang_after, hang_mark = os.getenv("PYM_HANG_AFTER"), os.getenv("PYM_HANG_MARK")

local function on_file(path)
    print("file=" .. path)
    if path == hang_after then
        io.open(hang_mark, "w"):close()
        while true do end
    end
end

local function on_fail(path, code)
    print("fail=" .. path .. "|" .. string.format("%d", code))
    if decision == "nil" then return end
    return tonumber(decision or "2")
end

print("result=" .. tostring(Lua_UnCompress7z(archive, dest, true, on_file, decision ~= "none" and on_fail or nil)))
