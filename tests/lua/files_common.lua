-- Helpers of the file-native tests: a scratch folder per test, small files, read-only marks, checks that say what failed.
local M = {}

function M.eq(actual, expected, what)
    if actual ~= expected then
        error(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)), 2)
    end
end

function M.write(path, text)
    local file = assert(io.open(path, "wb"), path)
    file:write(text)
    file:close()
end

function M.read(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local text = file:read("*a")
    file:close()
    return text
end

-- The number of values a call gave back (nil counts; no value does not).
function M.count(...) return select("#", ...) end

-- A new empty folder under the temp folder, cleared of what an earlier run left.
function M.scratch(name)
    local root = Lua_ExpandEnv("%TEMP%") .. "\\" .. name
    Lua_DelFileRecursive(root)
    M.eq(Lua_PathFileExists(root), false, "scratch folder cleared: " .. root)
    M.eq(Lua_CreateDirectory(root), true, "scratch folder made: " .. root)
    return root
end

function M.attributes(path)
    local pipe = assert(io.popen('attrib "' .. path .. '"'))
    local listing = pipe:read("*a")
    pipe:close()
    return listing:sub(1, 12)
end

function M.make_readonly(path)
    os.execute('attrib +r "' .. path .. '"')
    assert(M.attributes(path):find("R"), "read-only mark set on " .. path)
end

return M
