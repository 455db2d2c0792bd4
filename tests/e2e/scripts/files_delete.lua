-- Deletes a path with one of the deleting natives and prints what it reported: a line per failure callback, then
-- the values it gave back. Arguments: the native's name, the path.
local name, path = arg[1], arg[2]

local function on_delete_failed(failed, code)
    print("fail=" .. failed .. "|" .. string.format("%d", code))
    return 0
end

local results = table.pack(_G[name](path, on_delete_failed))
print("values=" .. results.n)
for i = 1, results.n do print("value=" .. tostring(results[i])) end
print("relative-marker=" .. tostring(Lua_PathFileExists("marker.txt")))
