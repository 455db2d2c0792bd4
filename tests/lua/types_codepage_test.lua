-- AString conversions in the thread's ANSI code page: 936 (the users' Chinese systems) or 1252 (English).
local getByte = debug.getregistry().RawBufferMetaTable.OffsetGetAsUInt8
local acp = GLibTab.kernel32:Get("GetACP", "uint")()
print("acp " .. acp)

-- {text, its ANSI bytes, the text as it comes back, s[0] of the AString}
local CASES = {
    [936] = {
        {"中文ab", {0xD6, 0xD0, 0xCE, 0xC4, 0x61, 0x62}, "中文ab", "\239\191\150"},
        {"é", {0xA8, 0xA6}, "é", "\239\190\168"},
        {"กx", {0x3F, 0x78}, "?x", "?"},  -- Thai has no GBK form
    },
    [1252] = {
        {"é中x", {0xE9, 0x3F, 0x78}, "é?x", "\239\191\169"},
        {"abc", {0x61, 0x62, 0x63}, "abc", "a"},
    },
}
local cases = assert(CASES[acp], "a code page with cases")
for i, case in ipairs(cases) do
    local text, bytes, back, first = case[1], case[2], case[3], case[4]
    local a = AString.New(nil, text)
    assert(#a == #bytes, string.format("case %d: %d bytes", i, #a))
    for k, byte in ipairs(bytes) do assert(getByte(a, k - 1) == byte, "case " .. i .. " byte " .. k) end
    assert(getByte(a, #bytes) == 0, "terminated")
    assert(tostring(a) == back and a[0] == first, string.format("case %d: %s", i, tostring(a)))
    -- WString from an AString and back again.
    local w = WString.New(nil, a)
    assert(tostring(w) == back, "case " .. i .. " widened")
    local again = AString.New(nil, WString.New(nil, text))
    assert(again == a and #again == #bytes, "case " .. i .. " narrowed")
    -- An AString on the left of a WString holds both texts in ANSI form.
    local joined = AString.New(nil, "<") .. WString.New(nil, text)
    assert(getmetatable(joined) == getmetatable(a) and #joined == 1 + #bytes and tostring(joined) == "<" .. back,
           "case " .. i .. " joined")
    -- A write stores the first ANSI byte of the new text.
    local target = AString.New(nil, "xyz")
    target[1] = text
    assert(getByte(target, 1) == bytes[1] and #target == 3, "case " .. i .. " write")
end
print("types codepage ok")
