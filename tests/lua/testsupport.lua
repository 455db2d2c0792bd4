-- Helpers of the process and shell tests: the file-test helpers plus the proctool program (their first argument).
local support = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")

support.tool = "Z:" .. arg[1]:gsub("/", "\\")
support.tool_folder = support.tool:match("^(.*)\\[^\\]*$")

-- The fields of a shell link as proctool's "lnk" mode reads them (path, args, desc, dir); scratch = a folder
-- for its output.
function support.read_link(path, scratch)
    local out = scratch .. "\\link.txt"
    os.remove(out)
    assert(Lua_Exec(support.tool, nil, 'lnk --file "' .. path .. '" --out "' .. out .. '"', true))
    local fields = {}
    for key, value in (support.read(out) or ""):gmatch("(%w+)=([^\n]*)\n") do fields[key] = value end
    return fields
end

function support.remove(folder)
    Lua_DelFileRecursive(folder)
end

return support
