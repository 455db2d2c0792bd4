-- System queries as scripts see them: WOW64, file versions, module paths, the command line, log notes.
-- Arguments: an installer (version 5.0.1.28), versioned.dll, a program without a version resource, this runner,
-- then "two words" and 'say "hi"'.
local installer, versioned, unversioned, runner, spaced, quoted = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]

local function win(path)
    return path:match("^%a:") and path or "Z:" .. path:gsub("/", "\\")
end

local function results(...)
    return select("#", ...), ...
end

-- A 32-bit process on the 64-bit machine.
local count, wow64 = results(Lua_IsWow64())
assert(count == 1 and wow64 == true, "Lua_IsWow64: " .. tostring(wow64))

-- File versions: the file version, never the product version; no resource, no file or no path gives "".
local system = os.getenv("SystemRoot") .. "\\system32\\kernel32.dll"
local VERSIONS = {
    {table.pack(installer), "5.0.1.28"},
    {table.pack(versioned), "65535.256.0.7"},        -- product version 1.2.3.4; 16-bit parts above 255
    {table.pack(unversioned), ""},
    {table.pack(arg[0]), ""},                        -- not a program at all
    {table.pack(win(installer) .. ".missing"), ""},
    {table.pack("%SystemRoot%\\system32\\kernel32.dll"), ""},  -- the path is taken as it is, not expanded
    {table.pack(), ""},
    {table.pack(nil), ""},
    {table.pack(42), ""},
}
for _, case in ipairs(VERSIONS) do
    local args, want = case[1], case[2]
    local n, version = results(Lua_GetFileVersion(table.unpack(args, 1, args.n)))
    assert(n == 1 and version == want, string.format("Lua_GetFileVersion(%s) = %s", tostring(args[1]), version))
end
assert(Lua_GetFileVersion(system):match("^%d+%.%d+%.%d+%.%d+$"), "a system library has a version")

-- Module paths: a loaded module's own path; a name that is not loaded (or empty) is the runner itself.
local own = win(runner)
local MODULES = {
    {table.pack(), own},
    {table.pack("pym-not-loaded.dll"), own},
    {table.pack(""), own},
    {table.pack(nil), own},
    {table.pack("kernel32"), system},
    {table.pack("KERNEL32.DLL"), system},
}
for _, case in ipairs(MODULES) do
    local n, path = results(Lua_GetModuleFileName(table.unpack(case[1], 1, case[1].n)))
    assert(n == 1 and path:lower() == case[2]:lower(),
           string.format("Lua_GetModuleFileName(%s) = %s", tostring(case[1][1]), tostring(path)))
end

-- The command line: one table, the program at 1, then every argument as the system splits it.
local n, argv = results(Lua_GetCommandLineArgv())
assert(n == 1 and type(argv) == "table", "Lua_GetCommandLineArgv gives one table")
assert(argv[0] == nil and argv[1]:lower():gsub('"', ""):match("pymscript%.exe$"), "program at 1: " .. argv[1])
local expected = {"--report=stderr", win(arg[0]), installer, versioned, unversioned, runner, spaced, quoted}
assert(#argv == 1 + #expected, "argument count " .. #argv)
for i, value in ipairs(expected) do
    local got = argv[i + 1]
    assert(got == value or win(got) == win(value), string.format("argv[%d] = %s, expected %s", i + 1, got, value))
end
assert(argv[#argv - 1] == "two words" and argv[#argv] == 'say "hi"', "quoting: " .. argv[#argv])

-- Without the installer's start-up there is no install log; the note goes to the debugger only.
assert(select("#", Lua_Logout("note {} 100%")) == 0, "Lua_Logout gives no value")

print("system queries: WOW64, file versions, module paths, command line")
