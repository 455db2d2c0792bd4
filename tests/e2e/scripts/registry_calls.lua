-- Runs native calls given on the command line and prints one line of results per call.
-- Arguments: NAME ARG... [; NAME ARG...]...; "true", "false" and "nil" stand for those values.
local function value(text)
    if text == "true" then return true elseif text == "false" then return false elseif text == "nil" then return nil end
    return text
end

local function run(call)
    local args = {}
    for i = 2, #call do args[i - 1] = value(call[i]) end
    local results = table.pack(_G[call[1]](table.unpack(args, 1, #call - 1)))
    local out = {}
    for i = 1, results.n do out[i] = tostring(results[i]) end
    print(table.concat(out, " "))
end

local call = {}
for i = 1, #arg do
    if arg[i] == ";" then
        run(call)
        call = {}
    else
        call[#call + 1] = arg[i]
    end
end
if #call > 0 then run(call) end
