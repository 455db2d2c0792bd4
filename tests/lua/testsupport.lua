-- Helpers of the process and shell tests: the file-test helpers plus the proctool program (their first argument).
local support = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")

support.tool = "Z:" .. arg[1]:gsub("/", "\\")
support.tool_folder = support.tool:match("^(.*)\\[^\\]*$")

function support.remove(folder)
    Lua_DelFileRecursive(folder)
end

return support
