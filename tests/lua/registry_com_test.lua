-- Lua_RegSvr32 with our test COM server: its exports really register and unregister its class under HKCR, and
-- the result follows the export's own result. Argument: the path of testcom.dll.
local dll = "Z:" .. arg[1]:gsub("/", "\\")
local CLASS = "CLSID\\{6B1F5C3E-2A47-4D8B-9E10-5C7A3F2D8B41}"

local function registered()
    return Lua_RegQuery("HKCR", CLASS .. "\\InprocServer32", "") == dll and
        Lua_RegQuery("HKCR", CLASS, "") == "PymInstaller test component"
end

assert(not registered(), "clean machine")
local STEPS = {
    -- DLL path, register flag, result, registered afterwards
    {dll, true, true, true},
    {dll, true, true, true},
    {dll, false, true, false},
    {dll, false, false, false},   -- the server reports that there was nothing to remove
    {dll, "yes", true, true},     -- any true value registers
    {dll, nil, true, false},      -- a missing flag unregisters
    {dll .. ".none", true, false, false},
    {arg[0], true, false, false},  -- not a DLL
    {"%SystemRoot%\\system32\\kernel32.dll", true, false, false},  -- no such export
    {"%SystemRoot%\\system32\\kernel32.dll", false, false, false},
    {"", true, false, false},
}
for i, step in ipairs(STEPS) do
    local result = Lua_RegSvr32(step[1], step[2])
    assert(result == step[3], string.format("step %d: %s", i, tostring(result)))
    assert(registered() == step[4], "state after step " .. i)
end
print("regsvr32 in process: " .. #STEPS .. " steps")
