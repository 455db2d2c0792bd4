-- Runs one chunk of Lua given as the first argument (the other arguments are its `...`) and prints its results,
-- one per line, each as its type and text.
local chunk = assert(load(arg[1], "=call"))
local results = table.pack(chunk(table.unpack(arg, 2)))
for i = 1, results.n do
    print(type(results[i]) .. ":" .. tostring(results[i]))
end
