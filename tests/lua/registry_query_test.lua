-- Lua_RegQuery against values of every type imported with reg.exe: text as stored, unsigned DWORDs, nil for the
-- rest, and only the five short root names.
local KEY = "Software\\PymRegQueryTest\\Query"

-- UTF-8 text to UTF-16LE bytes (the test data stays in the basic plane).
local function utf16(text)
    local out = {}
    for char in text:gmatch("[%z\1-\127\194-\244][\128-\191]*") do
        local code = char:byte(1)
        if #char == 2 then code = (code - 0xC0) * 0x40 + (char:byte(2) - 0x80)
        elseif #char == 3 then code = ((code - 0xE0) * 0x40 + (char:byte(2) - 0x80)) * 0x40 + (char:byte(3) - 0x80)
        end
        out[#out + 1] = string.char(code % 256, math.floor(code / 256))
    end
    return table.concat(out)
end

-- The hex form of a .reg file for data given as UTF-16 text (each piece ends in a zero unit).
local function hex_text(...)
    local bytes = {}
    for _, piece in ipairs({...}) do
        for byte in (utf16(piece) .. "\0\0"):gmatch(".") do bytes[#bytes + 1] = string.format("%02x", byte:byte()) end
    end
    return table.concat(bytes, ",")
end

local lines = {
    "Windows Registry Editor Version 5.00", "",
    "[HKEY_CURRENT_USER\\" .. KEY .. "]",
    '@="default text"',
    '"Sz"="plain text"',
    '"名称"="Vela壁纸"',
    '"Empty"=""',
    '"Expand"=hex(2):' .. hex_text("%SystemRoot%\\pym"),
    '"Cut"=hex(1):' .. hex_text("ab", "cd"),
    '"Max"=dword:ffffffff',
    '"High"=dword:80000000',
    '"Zero"=dword:00000000',
    '"Multi"=hex(7):' .. hex_text("a", "b", ""),
    '"Binary"=hex:01,02',
    '"Qword"=hex(b):01,00,00,00,00,00,00,00',
    "", "[HKEY_LOCAL_MACHINE\\Software\\PymRegQueryTest\\Query]", '"Sz"="machine text"', "",
}
local path = os.getenv("TEMP") .. "\\pym_registry_query.reg"
local file = assert(io.open(path, "wb"))
file:write("\255\254", utf16(table.concat(lines, "\r\n")))
file:close()
assert(os.execute('reg import "' .. path .. '" >NUL 2>&1'), "reg import")
os.remove(path)

local CASES = {
    -- root, subkey, value name, expected
    {"HKCU", KEY, "Sz", "plain text"},
    {"HKCU", KEY, "", "default text"},
    {"HKCU", KEY, nil, "default text"},
    {"HKCU", KEY, "名称", "Vela壁纸"},
    {"HKCU", KEY, "Empty", ""},
    {"HKCU", KEY, "Expand", "%SystemRoot%\\pym"},  -- REG_EXPAND_SZ comes back unexpanded
    {"HKCU", KEY, "Cut", "ab"},                    -- cut at the first zero unit
    {"HKCU", KEY, "Max", 4294967295},
    {"HKCU", KEY, "High", 2147483648},
    {"HKCU", KEY, "Zero", 0},
    {"HKCU", KEY, "Multi", nil},
    {"HKCU", KEY, "Binary", nil},
    {"HKCU", KEY, "Qword", nil},
    {"HKCU", KEY, "Missing", nil},
    {"HKCU", KEY .. "\\Missing", "Sz", nil},
    {"HKLM", "Software\\PymRegQueryTest\\Query", "Sz", "machine text"},
    {"HKEY_CURRENT_USER", KEY, "Sz", nil},
    {"HKEY_LOCAL_MACHINE", "Software\\PymRegQueryTest\\Query", "Sz", nil},
    {"hkcu", KEY, "Sz", nil},
    {"HKCU ", KEY, "Sz", nil},
    {"", KEY, "Sz", nil},
    {nil, KEY, "Sz", nil},
}
for i, case in ipairs(CASES) do
    local got = Lua_RegQuery(case[1], case[2], case[3])
    assert(got == case[4] and type(got) == type(case[4]),
        string.format("case %d (%s\\%s\\%s): %s %s", i, tostring(case[1]), case[2], tostring(case[3]), type(got),
            tostring(got)))
end
assert(select("#", Lua_RegQuery("HKCU", KEY, "Missing")) == 1, "nil is one result")

assert(Lua_RegDel("HKCU", "Software\\PymRegQueryTest") and Lua_RegDel("HKLM", "Software\\PymRegQueryTest"))
assert(Lua_RegQuery("HKCU", KEY, "Sz") == nil)
print("registry query: " .. #CASES .. " cases")
