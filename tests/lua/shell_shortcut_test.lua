-- Shell links and Internet shortcuts as written by Lua_CreateShortcut and read back through IShellLinkW.
-- Argument: the proctool program (its "lnk" mode is the reader).
local support = dofile(arg[0]:gsub("[^/\\]+$", "") .. "testsupport.lua")
local tool, tool_folder, read_file = support.tool, support.tool_folder, support.read
local base = support.scratch("pym_shortcut_test")

local function read_link(path) return support.read_link(path, base) end

-- Argument forms: what reaches the link of each. The folder of each shortcut does not exist yet.
local CASES = {
    {name = "four", args = {"/menu --x", "The description"}, count = 4, want_args = "/menu --x",
     want_desc = "The description"},
    {name = "nil-description", args = {"/menu", nil}, count = 4, want_args = "/menu", want_desc = ""},
    {name = "nil-arguments", args = {nil, "Only a description"}, count = 4, want_args = "",
     want_desc = "Only a description"},
    {name = "three", args = {"/menu"}, count = 3, want_args = "", want_desc = ""},
    {name = "two", args = {}, count = 2, want_args = "", want_desc = ""},
}
for _, case in ipairs(CASES) do
    local folder = "%TEMP%\\pym_shortcut_test\\" .. case.name .. "\\new\\sub"
    local link = folder .. "\\App.lnk"
    local ok = Lua_CreateShortcut(tool, link, table.unpack(case.args, 1, case.count - 2))
    assert(ok == true, case.name .. ": not created")
    local fields = read_link(base .. "\\" .. case.name .. "\\new\\sub\\App.lnk")
    assert(fields.path == tool, case.name .. ": path " .. tostring(fields.path))
    assert(fields.dir == tool_folder, case.name .. ": working folder " .. tostring(fields.dir))
    assert(fields.args == case.want_args, case.name .. ": arguments " .. tostring(fields.args))
    assert(fields.desc == case.want_desc, case.name .. ": description " .. tostring(fields.desc))
end

-- An existing shortcut is overwritten.
local link = base .. "\\four\\new\\sub\\App.lnk"
assert(Lua_CreateShortcut(tool, link, "/second", "Second") == true)
local fields = read_link(link)
assert(fields.args == "/second" and fields.desc == "Second", "not overwritten: " .. tostring(fields.args))

-- A URL target gives an Internet shortcut; arguments and description are ignored.
local url = "http://127.0.0.1:18080/page?x=1"
local url_file = base .. "\\url\\new\\Site.url"
assert(Lua_CreateShortcut(url, url_file, "/ignored", "ignored too") == true)
local text = assert(read_file(url_file), "no .url file")
assert(text:find("URL=" .. url, 1, true), "URL missing: " .. text)
assert(not text:find("ignored", 1, true), "arguments leaked: " .. text)
-- ... and it replaces an existing one.
assert(Lua_CreateShortcut("http://127.0.0.1:18080/other", url_file, nil, nil) == true)
text = read_file(url_file)
assert(text:find("URL=http://127.0.0.1:18080/other", 1, true) and not text:find("page?x=1", 1, true), text)

support.remove(base)
print("ok")
