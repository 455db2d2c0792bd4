-- Export calls: results by type name, the last-error code, argument conversion, both conventions and misuse.
-- Argument: the full path of bridgetest.dll.
local dll = arg[1]
dll = dll:match("^%a:") and dll or "Z:" .. dll:gsub("/", "\\")
local lib = assert(GLibTab[dll], "test DLL")
local kernel = GLibTab.kernel32
local function export(name, ...) return (assert(lib:Get(name, ...))) end

-- The process id, against the system's process list.
local pid, err = GLibTab.Kernel32:Get("GetCurrentProcessId", "int")()
assert(type(pid) == "number" and pid > 0 and type(err) == "number", "process id and error code")
local snapshot = kernel:Get("CreateToolhelp32Snapshot", "int")(2, 0)
assert(snapshot ~= -1, "process snapshot")
local entry = RawBuffer.New(556)
entry:OffsetSetAsUInt32(0, 556)
local first, nextOf = kernel:Get("Process32FirstW", "bool"), kernel:Get("Process32NextW", "bool")
local found
local more = first(snapshot, entry)
while more do
    if entry:OffsetGetAsUInt32(8) == pid then found = entry:OffsetGetAsWString(36) end
    more = nextOf(snapshot, entry)
end
kernel:Get("CloseHandle", "bool")(snapshot)
assert(found and found:lower() == "pymscript.exe", "the listed process of that id is this runner: " .. tostring(found))

-- The last-error code is taken right after the call.
local setError = kernel:Get("SetLastError")
assert(select(2, setError(5)) == 5, "SetLastError(5)")
local store = export("Store", "bool")
local out = RawBuffer.New(4)
local ok, code = store(out, -559038737, 1234)
assert(ok == true and code == 1234 and out:OffsetGetAsUInt32(0) == 0xDEADBEEF, "out-parameter and error")
assert(select(2, store(out, 0, -2)) == 4294967294, "the error code is unsigned")
local nothing, stillCode = export("Store")(out, 7, 99)
assert(nothing == nil and stillCode == 99 and out:OffsetGetAsUInt32(0) == 7, "no result type: nil, and the code")

-- Results by type name.
local RESULTS = {
    {"ReturnTwo", "bool", true}, {"ReturnTwo", "int", 2}, {"ReturnAllOnes", "int", -1},
    {"ReturnAllOnes", "uint", 4294967295}, {"ReturnAllOnes", "bool", true}, {"ReturnNullText", "wstr", ""},
    {"ReturnNullText", "astr", ""}, {"ReturnNullText", "bool", false}, {"ReturnTwo", "void", nil},
    {"ReturnTwo", "INT", nil}, {"ReturnTwo", nil, nil},
}
for i, case in ipairs(RESULTS) do
    local got = export(case[1], case[2])()
    assert(got == case[3], string.format("result case %d: %s", i, tostring(got)))
end

-- Text round trips; WString passes UTF-16, Lua strings UTF-8 bytes, AString ANSI bytes.
local TEXTS = {
    {"EchoAnsi", "astr", AString.New(nil, "中文abc"), "中文abc"},
    {"EchoAnsi", "astr", "abc", "abc"},
    {"EchoWide", "wstr", WString.New(nil, "中文abc"), "中文abc"},
    {"EchoWide", "wstr", WString.New(10, ""), ""},
    {"WideUnits", "int", WString.New(nil, "中文ab"), 4},
    {"ByteUnits", "int", "中文ab", 8},
    {"ByteUnits", "int", AString.New(nil, "中文ab"), 6},
    {"ByteUnits", "int", nil, -1},
    {"WideUnits", "int", 0, -1},
}
for i, case in ipairs(TEXTS) do
    local got = export(case[1], case[2])(case[3])
    assert(got == case[4], string.format("text case %d: %s", i, tostring(got)))
end

-- Pointers: a "ptr" result is an address usable as an argument; buffers pass their first byte.
local buffer = RawBuffer.New(16)
buffer:OffsetSetAsUInt32(0, 11)
buffer:OffsetSetAsUInt32(8, 0x1234)
local echo, read = export("EchoPointer", "ptr"), export("ReadUInt32", "uint")
local p = echo(buffer)
assert(type(p) == "userdata" and getmetatable(p) == nil and read(p) == 11, "ptr result as an argument")
local at8 = buffer:OffsetGetAsPointer(8)
assert(read(at8) == 0x1234, "base + 8 passed to an export")
local address = export("EchoPointer", "uint")
assert(address(at8) - address(buffer) == 8, "base + 8")
-- A DllManager passes the slot that holds its handle.
local handleOf = kernel:Get("GetModuleHandleW", "uint")
assert(read(lib) == handleOf(WString.New(nil, dll)), "the module slot")

-- Argument conversion and the conventions; calls with a wrong count or convention leave the stack whole.
local digits, cdigits = export("Digits3", "int"), export("CdeclDigits3", "int", true)
local csum = export("CdeclSum", "uint", true)
local CALLS = {
    {digits, {1, 2, 3}, 123},
    {digits, table.pack(true, false, nil), 100},
    {digits, {1.5, 2.5, 3}, 223},                 -- ties to even
    {digits, {"1", 2, 3}, nil},                   -- a string passes its address (see the texts)
    {cdigits, {4, 5, 6}, 456},
    {csum, {3000000000, 0}, 2147483648},           -- outside the signed range: 0x80000000
    {csum, {-1, 2}, 1},
    {digits, {1}, 100},                           -- too few: the missing ones read as 0
    {digits, {}, 0},
    {digits, {1, 2, 3, 4, 5}, 123},               -- too many
    {export("CdeclDigits3", "int"), {7, 8, 9}, 789},  -- cdecl without the flag
    {export("Digits3", "int", true), {1, 2, 3}, 123},  -- stdcall with the flag
    {export("CdeclDigits3", "int", 0), {1, 2, 3}, 123}, -- 0 is true in Lua
}
local function run(rounds)
    for _ = 1, rounds do
        for i, case in ipairs(CALLS) do
            local got = case[1](table.unpack(case[2], 1, case[2].n or #case[2]))
            assert(case[3] == nil or got == case[3], string.format("call case %d: %s", i, tostring(got)))
        end
    end
end
run(1)
-- Thousands of unbalanced calls, then the script's own state and deep Lua calls are still sound.
local before = {1, 2, 3}
run(500)
local function depth(n) return n == 0 and 0 or 1 + depth(n - 1) end
assert(depth(5000) == 5000 and before[3] == 3 and #CALLS == 13, "the script runs on correctly")

-- Tables, functions and threads are refused before anything is called.
local count, calls = export("CountCall", "int"), export("Calls", "int")
local called = calls()
for _, bad in ipairs({{}, print, coroutine.create(function() end)}) do
    for _, args in ipairs({{bad}, {1, bad}, {bad, 1, 2}}) do
        local okCall, message = pcall(count, table.unpack(args))
        assert(not okCall and message == "unknow argument type", "refused: " .. tostring(message))
    end
end
assert(calls() == called and count(0) == called + 1, "nothing was called for refused arguments")

-- The install script's use: redirection off with the old value in a buffer, then back on.
local disable = kernel:Get("Wow64DisableWow64FsRedirection", "int")
local old = RawBuffer.New(4)
old:OffsetSetAsUInt32(0, 0xA5A5A5A5)
assert(disable(old) ~= 0 and old:OffsetGetAsUInt32(0) ~= 0xA5A5A5A5, "old value written")
assert(kernel:Get("Wow64RevertWow64FsRedirection", "bool")(old:OffsetGetAsInt32(0)), "reverted")
print("bridge calls ok")
