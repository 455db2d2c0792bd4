-- Lua_RegAdd, Lua_RegDel, Lua_CefRegister and Lua_RegVarByCSIDL as the scripts use them, read back with
-- Lua_RegQuery: overwrite rules, expansion, DWORD range, whole-tree and single-value deletes, the shared mask.
local KEY = "Software\\PymRegWriteTest\\Write"

local function check(got, expected, what)
    assert(got == expected and type(got) == type(expected),
        string.format("%s: got %s %s, expected %s", what, type(got), tostring(got), tostring(expected)))
end

-- Writes: arguments, result, then what a query reads back.
local WRITES = {
    {{"HKCU", KEY, "Text", "REG_SZ", "first", true}, true, "first"},
    {{"HKCU", KEY, "Text", "REG_SZ", "second", false}, true, "first"},   -- kept without overwrite
    {{"HKCU", KEY, "Text", "REG_SZ", "third", true}, true, "third"},
    {{"HKCU", KEY, "Text", "REG_DWORD", 5}, true, "third"},             -- a missing flag is false
    {{"HKCU", KEY, "Fresh", "REG_SZ", "new", false}, true, "new"},      -- absent: written without overwrite
    {{"HKCU", KEY, "Number", "REG_SZ", 4600, true}, true, "4600"},
    {{"HKCU", KEY, "Empty", "REG_SZ", nil, true}, true, ""},
    {{"HKCU", KEY, "Unicode", "REG_SZ", "Vela壁纸", true}, true, "Vela壁纸"},
    {{"HKCU", KEY, "Expand", "REG_EXPAND_SZ", "%APPDATA%\\x", true}, true, "%APPDATA%\\x"},
    {{"HKCU", KEY, "Max", "REG_DWORD", 4294967295, true}, true, 4294967295},
    {{"HKCU", KEY, "Minus", "REG_DWORD", -1, true}, true, 4294967295},
    {{"HKCU", KEY, "Big", "REG_DWORD", 3000000000, true}, true, 3000000000},
    {{"HKCU", KEY, "Round", "REG_DWORD", "7.5", true}, true, 8},
    {{"HKCU", KEY, "Junk", "REG_DWORD", "x", true}, true, 0},
    {{"HKCU", KEY, "Binary", "REG_BINARY", "0A1", true}, true, nil},
    {{"HKCU", KEY, "Multi", "REG_MULTI_SZ", "a", true}, false, nil},    -- a type this family does not write
    {{"HKCU", KEY, "Lower", "reg_sz", "a", true}, false, nil},
    {{"HKEY_CURRENT_USER", KEY, "Long", "REG_SZ", "a", true}, false, nil},
    {{"HKCU", KEY .. "\\Deep\\Er", "Made", "REG_SZ", "a", true}, true, "a"},  -- the key path is created
    {{"HKLM", KEY, "Machine", "REG_SZ", "m", true}, true, "m"},
}
for i, case in ipairs(WRITES) do
    local args, result, stored = case[1], case[2], case[3]
    check(Lua_RegAdd(table.unpack(args, 1, 6)), result, "write " .. i)
    local root = args[1] == "HKEY_CURRENT_USER" and "HKCU" or args[1]
    check(Lua_RegQuery(root, args[2], args[3]), stored, "read-back " .. i)
end

-- REG_SZ expands references, also to a variable that Lua_RegVarByCSIDL has just published.
check(Lua_RegVarByCSIDL("APPDATA", 26), true, "APPDATA")
check(Lua_RegVarByCSIDL("PYMTEST_APPDATA", "26"), true, "numeric string identifier")
check(Lua_RegVarByCSIDL("PYMTEST_DESKTOP", 16.2), true, "rounded identifier")
check(Lua_RegVarByCSIDL("PYMTEST_NONE", 9999), false, "unknown folder")
check(Lua_RegVarByCSIDL("", 26), false, "no variable name")
assert(Lua_RegAdd("HKCU", KEY, "AppData", "REG_SZ", "%APPDATA%\\Vela", true))
assert(Lua_RegAdd("HKCU", KEY, "Ours", "REG_SZ", "%PYMTEST_APPDATA%\\Vela", true))
assert(Lua_RegAdd("HKCU", KEY, "Desk", "REG_SZ", "%PYMTEST_DESKTOP%", true))
local appdata = Lua_RegQuery("HKCU", KEY, "AppData")
assert(appdata:match("^C:\\users\\[^\\]+\\AppData\\Roaming\\Vela$"), appdata)
check(Lua_RegQuery("HKCU", KEY, "Ours"), appdata, "published variable")
assert(Lua_RegQuery("HKCU", KEY, "Desk"):match("^C:\\users\\[^\\]+\\Desktop$"))
assert(Lua_RegAdd("HKCU", KEY, "Unset", "REG_SZ", "%PYMTEST_NONE%", true))
check(Lua_RegQuery("HKCU", KEY, "Unset"), "%PYMTEST_NONE%", "a failed publication sets nothing")

-- Deletes: one value (its siblings stay), a whole tree, and targets that are not there.
check(Lua_RegDel("HKCU", KEY, "Fresh"), true, "delete value")
check(Lua_RegQuery("HKCU", KEY, "Fresh"), nil, "value gone")
check(Lua_RegQuery("HKCU", KEY, "Text"), "third", "sibling kept")
check(Lua_RegDel("HKCU", KEY, "Fresh"), true, "absent value")
check(Lua_RegDel("HKCU", KEY .. "\\Missing", "Fresh"), true, "value of an absent key")
check(Lua_RegDel("HKXX", KEY, "Text"), false, "value under no root")
check(Lua_RegDel("HKCU", ""), true, "an empty subkey deletes nothing")
check(Lua_RegQuery("HKCU", KEY, "Text"), "third", "still there after the empty subkey")
check(Lua_RegDel("HKXX", KEY), false, "tree under no root")
check(Lua_RegDel("HKCU", KEY), true, "delete tree")
check(Lua_RegQuery("HKCU", KEY, "Text"), nil, "tree gone")
check(Lua_RegQuery("HKCU", KEY .. "\\Deep\\Er", "Made"), nil, "subkeys gone")
check(Lua_RegDel("HKCU", KEY), true, "absent tree")

-- The shared mask: only an existing REG_DWORD changes, other bits stay.
local CEF = "Software\\PymRegWriteTest\\Cef"
assert(Lua_RegAdd("HKCU", CEF, "Mask", "REG_DWORD", 0x11, true))
assert(Lua_RegAdd("HKCU", CEF, "Text", "REG_SZ", "17", true))
assert(Lua_RegAdd("HKCU", CEF, "Binary", "REG_BINARY", "11000000", true))
local MASKS = {
    -- set, value name, mask, result, value afterwards
    {true, "Mask", 8, true, 0x19},
    {true, "Mask", 8, true, 0x19},
    {false, "Mask", 8, true, 0x11},
    {false, "Mask", 8, true, 0x11},
    {1, "Mask", 0x80000000, true, 0x80000011},  -- any true value sets
    {nil, "Mask", 0xFFFFFFFF, true, 0},
    {true, "Missing", 8, false, nil},
    {true, "Text", 8, false, "17"},
    {true, "Binary", 8, false, nil},
}
for i, case in ipairs(MASKS) do
    check(Lua_CefRegister(case[1], CEF, case[2], case[3]), case[4], "mask " .. i)
    check(Lua_RegQuery("HKCU", CEF, case[2]), case[5], "mask value " .. i)
end
check(Lua_CefRegister(true, CEF .. "\\Missing", "Mask", 8), false, "missing key")
check(Lua_CefRegister(true, KEY, "Mask", 8), false, "deleted key")

assert(Lua_RegDel("HKCU", "Software\\PymRegWriteTest") and Lua_RegDel("HKLM", "Software\\PymRegWriteTest"))
print("registry writes: " .. #WRITES .. " writes, " .. #MASKS .. " mask updates")
