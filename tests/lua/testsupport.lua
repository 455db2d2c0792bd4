-- Shared by the process and shell tests: the proctool program (their first argument), scratch folders, file text.
local support = {}

support.tool = "Z:" .. arg[1]:gsub("/", "\\")
support.tool_folder = support.tool:match("^(.*)\\[^\\]*$")

-- An empty folder of that name in the temp folder.
function support.scratch(name)
    local folder = os.getenv("TEMP") .. "\\" .. name
    os.execute('rmdir /s /q "' .. folder .. '" 2>nul')
    os.execute('mkdir "' .. folder .. '" 2>nul')
    return folder
end

function support.remove(folder)
    os.execute('rmdir /s /q "' .. folder .. '" 2>nul')
end

-- The whole file, or nil when it cannot be read.
function support.read_file(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local text = f:read("*a")
    f:close()
    return text
end

return support
