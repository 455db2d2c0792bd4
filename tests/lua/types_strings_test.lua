-- AString and WString as scripts see them: sizes and nil results, growth, indexing, writes, joining, equality.
local registry = debug.getregistry()
local AMETA, WMETA = registry.AStringMetaTable, registry.WStringMetaTable
local getByte = registry.RawBufferMetaTable.OffsetGetAsUInt8

-- The block size in bytes: the first offset that the bounds check refuses.
local function blockBytes(value)
    local size = 0
    while pcall(getByte, value, size) do size = size + 1 end
    return size
end

local function show(v)
    return type(v) == "userdata" and ("<" .. tostring(v) .. ">") or tostring(v)
end

-- New: {constructor, args, wanted text (nil: no value), block units}
local NEW = {
    {AString, table.pack(), nil},
    {AString, table.pack(0), nil},
    {AString, table.pack(-3), nil},
    {AString, table.pack(nil), nil},
    {AString, table.pack("abc"), nil},             -- no number, no text
    {WString, table.pack(0), nil},
    {AString, table.pack(nil, ""), "", 1},
    {AString, table.pack(nil, nil), "", 1},
    {WString, table.pack(5), "", 5},
    {WString, table.pack(2, "abc"), "abc", 4},     -- grows to fit
    {WString, table.pack(10, "ab"), "ab", 10},
    {AString, table.pack(-3, "ab"), "ab", 3},
    {AString, table.pack("8", "ab"), "ab", 8},     -- a numeric string is a size
    {WString, table.pack(2.5), "", 2},             -- ties to even
    {WString, table.pack(3.5), "", 4},
    {WString, table.pack(nil, 123), "123", 4},     -- numbers as text
    {AString, table.pack(nil, 1.5), "1.5", 4},
    {WString, table.pack(nil, "a\0b"), "a", 2},    -- cut at an embedded zero
    {AString, table.pack(nil, RawBuffer.New(4)), "", 1},
    {WString, table.pack(nil, {}), "", 1},
    {WString, table.pack(nil, true), "", 1},
    {WString, table.pack(nil, "héllo"), "héllo", 6},
}
for i, case in ipairs(NEW) do
    local make, args, text, units = case[1], case[2], case[3], case[4]
    local value = make.New(table.unpack(args, 1, args.n))
    if text == nil then
        assert(value == nil, "New case " .. i .. " gives nil, not " .. show(value))
    else
        local meta = make == AString and AMETA or WMETA
        local unit = make == AString and 1 or 2
        assert(getmetatable(value) == meta, "New case " .. i .. " type")
        assert(tostring(value) == text and #value == #WString.New(nil, text),
               string.format("New case %d: %q (#%d)", i, tostring(value), #value))
        assert(blockBytes(value) == units * unit, string.format("New case %d block %d", i, blockBytes(value)))
    end
end
-- An empty block is all zeros.
local empty = WString.New(5)
for offset = 0, 9 do assert(getByte(empty, offset) == 0, "zero-filled") end

-- Indexing: one character as UTF-8; the terminator gives ""; outside the block nil.
local w = WString.New(8, "héllo")
local a = AString.New(nil, "abc")
local INDEX = {
    {w, 0, "h"}, {w, 1, "é"}, {w, "1", "é"}, {w, 4, "o"}, {w, 5, ""}, {w, 7, ""}, {w, 8, nil}, {w, 100, nil},
    {w, -1, nil}, {w, "x", "h"}, {w, 1.5, "l"},
    {a, 0, "a"}, {a, 2, "c"}, {a, 3, ""}, {a, 4, nil}, {a, -5, nil},
}
for i, case in ipairs(INDEX) do
    local got = case[1][case[2]]
    assert(got == case[3], string.format("index case %d: %s", i, tostring(got)))
end

-- Writes: only positions 1 .. #s - 1 change, and only by the first character.
local WRITES = {
    {0, "X", "abcd"}, {1, "XYZ", "aXcd"}, {3, "中", "abc中"}, {4, "Q", "abcd"}, {2, "", "abcd"},
    {-1, "Q", "abcd"}, {100, "Q", "abcd"}, {2, 7, "ab7d"}, {"2", "Q", "abQd"},
}
for i, case in ipairs(WRITES) do
    local s = WString.New(10, "abcd")
    s[case[1]] = case[2]
    assert(tostring(s) == case[3] and #s == 4, string.format("write case %d: %s", i, tostring(s)))
    local t = AString.New(nil, "abcd")
    if type(case[2]) ~= "string" or not case[2]:find("[\128-\255]") then
        t[case[1]] = case[2]
        assert(tostring(t) == case[3], string.format("ANSI write case %d: %s", i, tostring(t)))
    end
end

-- Joining: the left operand's type if it is one, else the right one's; the block fits exactly.
local wide, ansi = WString.New(10, "wi"), AString.New(10, "an")
local JOINS = {
    {function() return wide .. "x" end, WMETA, "wix"},
    {function() return "x" .. wide end, WMETA, "xwi"},
    {function() return 12 .. wide end, WMETA, "12wi"},
    {function() return ansi .. wide end, AMETA, "anwi"},
    {function() return wide .. ansi end, WMETA, "wian"},
    {function() return ansi .. 3 end, AMETA, "an3"},
    {function() return wide .. wide end, WMETA, "wiwi"},
    {function() return wide .. RawBuffer.New(2) end, WMETA, "wi"},
    {function() return "a" .. "b" .. wide end, WMETA, "abwi"},
}
for i, case in ipairs(JOINS) do
    local joined = case[1]()
    local unit = case[2] == AMETA and 1 or 2
    assert(getmetatable(joined) == case[2] and tostring(joined) == case[3],
           string.format("join case %d: %s", i, tostring(joined)))
    assert(blockBytes(joined) == (#case[3] + 1) * unit, "join case " .. i .. " block")
end

-- Equality: the system's comparison of the texts, same type only.
local EQUAL = {
    {WString.New(nil, "Same"), WString.New(20, "Same"), true},
    {WString.New(nil, "Same"), WString.New(nil, "same"), false},
    {AString.New(nil, "Same"), AString.New(4, "Same"), true},
    {AString.New(nil, "Same"), AString.New(nil, "SAME"), false},
    {AString.New(nil, "Same"), WString.New(nil, "Same"), false},
    {WString.New(nil, ""), WString.New(3), true},
}
for i, case in ipairs(EQUAL) do
    assert((case[1] == case[2]) == case[3], "equality case " .. i)
end
assert(wide ~= "wi", "never equal to a Lua string")
print("types strings ok")
