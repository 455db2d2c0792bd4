-- RawBuffer as scripts see it: sizes, typed offset access, whole-block copies, pointers and the bounds check.
local function bytesOf(buffer, size)
    local out = {}
    for i = 0, size - 1 do out[#out + 1] = string.format("%02X", buffer:OffsetGetAsUInt8(i)) end
    return table.concat(out, " ")
end

-- New: zero bytes, or nil without a size.
for _, size in ipairs({0, "x", false}) do assert(RawBuffer.New(size) == nil, "no buffer for " .. tostring(size)) end
assert(RawBuffer.New() == nil and RawBuffer.New(nil) == nil, "no buffer without a size")
assert(bytesOf(RawBuffer.New(6), 6) == "00 00 00 00 00 00", "zero-filled")
assert(not pcall(function() return #RawBuffer.New(4) end), "a buffer has no length")

-- Setters: {method, value, stored bytes at offset 1 of a 6-byte buffer}
local SETTERS = {
    {"OffsetSetAsInt32", 3000000000, "00 00 00 80"},   -- beyond the signed range
    {"OffsetSetAsUInt32", 3000000000, "00 5E D0 B2"},
    {"OffsetSetAsUInt32", -1, "FF FF FF FF"},
    {"OffsetSetAsInt32", -2, "FE FF FF FF"},
    {"OffsetSetAsInt32", 2.5, "02 00 00 00"},           -- ties to even
    {"OffsetSetAsInt32", "7", "07 00 00 00"},
    {"OffsetSetAsInt32", "x", "00 00 00 00"},
    {"OffsetSetAsUInt8", 300, "2C 00 00 00"},           -- the low 8 bits
    {"OffsetSetAsInt8", -1, "FF 00 00 00"},
    {"OffsetSetAsInt16", -2, "FE FF 00 00"},
    {"OffsetSetAsUInt16", 70000, "70 11 00 00"},
    {"OffsetSetAsBoolean", "x", "01 00 00 00"},
    {"OffsetSetAsBoolean", false, "00 00 00 00"},
    {"OffsetSetAsBoolean", nil, "00 00 00 00"},
    {"OffsetSetAsPointer", 5, "00 00 00 00"},
}
for i, case in ipairs(SETTERS) do
    local buffer = RawBuffer.New(6)
    local results = table.pack(buffer[case[1]](buffer, 1, case[2]))
    local got = bytesOf(buffer, 6)
    assert(results.n == 0 and got == "00 " .. case[3] .. " 00", string.format("setter case %d: %s", i, got))
end

-- Getters over the bytes FF FF FF FF 01 00 00 00 00 00 00 00.
local buffer = RawBuffer.New(12)
buffer:OffsetSetAsUInt32(0, 4294967295)
buffer:OffsetSetAsUInt32(4, 1)
local GETTERS = {
    {"OffsetGetAsInt8", 0, -1}, {"OffsetGetAsUInt8", 0, 255}, {"OffsetGetAsInt16", 0, -1},
    {"OffsetGetAsUInt16", 0, 65535}, {"OffsetGetAsInt32", 0, -1}, {"OffsetGetAsUInt32", 0, 4294967295},
    {"OffsetGetAsInt32", 4, 1}, {"OffsetGetAsInt16", 3, 0x1FF}, {"OffsetGetAsBoolean", 4, true},
    {"OffsetGetAsBoolean", 8, false}, {"OffsetGetAsUInt32", 2.5, 0x0001FFFF},
}
for i, case in ipairs(GETTERS) do
    local got = buffer[case[1]](buffer, case[2])
    assert(got == case[3], string.format("getter case %d: %s", i, tostring(got)))
end

-- Text: a whole block is copied, terminator and tail included; reading stops at a terminator or the end.
local block = RawBuffer.New(24)
for i = 0, 23 do block:OffsetSetAsUInt8(i, 0xFF) end
block:OffsetSetAsWString(2, WString.New(10, "abc"))
assert(bytesOf(block, 24) == "FF FF 61 00 62 00 63 00" .. string.rep(" 00", 14) .. " FF FF", "20 bytes copied")
assert(block:OffsetGetAsWString(2) == "abc" and block:OffsetGetAsWString(4) == "bc", "wide text back")
assert(rawequal(RawBuffer.New(1).OffsetSetAsAString, RawBuffer.New(1).OffsetSetAsWString), "one function")
block:OffsetSetAsAString(20, AString.New(nil, "xyz"))
assert(block:OffsetGetAsAString(20) == "xyz", "ANSI text back")
block:OffsetSetAsAString(0, "not a block")
assert(block:OffsetGetAsUInt16(0) == 0xFFFF, "a Lua string copies nothing")
local source = RawBuffer.New(3)
source:OffsetSetAsUInt8(1, 0x41)
block:OffsetSetAsWString(0, source)
assert(bytesOf(block, 4) == "00 41 00 00", "a buffer's whole block")
local full = RawBuffer.New(4)
for i = 0, 3 do full:OffsetSetAsUInt8(i, 0x61 + i) end
assert(full:OffsetGetAsAString(0) == "abcd" and full:OffsetGetAsWString(2) == "\230\145\163", "no terminator: up to the end")

-- Pointers: base + offset, usable as a base itself; a pointer stored is the payload's address.
local data = RawBuffer.New(16)
data:OffsetSetAsUInt32(8, 0x1234)
local inside = data:OffsetGetAsPointer(8)
assert(type(inside) == "userdata" and RawBuffer.New(1).OffsetGetAsUInt32(inside, 0) == 0x1234, "base + 8")
data:OffsetSetAsPointer(0, inside)
data:OffsetSetAsPointer(4, data)
assert(data:OffsetGetAsUInt32(0) - data:OffsetGetAsUInt32(4) == 8, "stored addresses differ by 8")
assert(data:OffsetGetAsPointer(16) ~= nil, "the end is a place, not an access")

-- Bounds: every access stays inside the buffer.
local small = RawBuffer.New(4)
local OUTSIDE = {
    {"OffsetGetAsInt32", 1}, {"OffsetGetAsInt32", -1}, {"OffsetGetAsUInt8", 4}, {"OffsetGetAsInt16", 3},
    {"OffsetGetAsUInt32", 3000000000}, {"OffsetGetAsPointer", 5}, {"OffsetGetAsWString", 3},
    {"OffsetGetAsAString", 4}, {"OffsetSetAsInt32", 1, 0}, {"OffsetSetAsUInt8", -1, 0},
    {"OffsetSetAsWString", 0, WString.New(3)}, {"OffsetSetAsPointer", 2, small},
}
for i, case in ipairs(OUTSIDE) do
    local ok, message = pcall(small[case[1]], small, case[2], case[3])
    assert(not ok and message == "offset out of range", string.format("outside case %d: %s", i, tostring(message)))
end
local ok, message = pcall(small.OffsetGetAsInt32)
assert(not ok and message == "offset out of range", "no buffer at all")
assert(small:OffsetGetAsUInt8(3) == 0 and small:OffsetGetAsInt32(0) == 0, "inside reads")
print("bridge buffers ok")
