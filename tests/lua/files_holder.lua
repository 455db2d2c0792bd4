-- Stands in for a scanner: holds a file open without delete sharing, says so, and lets it go after a while.
-- Arguments: the file, the milliseconds to hold it.
local path, ms = arg[1], tonumber(arg[2])
local kernel32 = GLibTab.kernel32
local GENERIC_READ = -2147483648  -- 0x80000000 as the bridge's signed 32-bit argument
local FILE_SHARE_READ, OPEN_EXISTING = 1, 3
local file = kernel32:Get("CreateFileW", "int")(WString.New(nil, path), GENERIC_READ, FILE_SHARE_READ, 0,
    OPEN_EXISTING, 0, 0)
assert(file ~= -1, "cannot hold " .. path)
local ready = assert(io.open(path .. ".held", "wb"))
ready:close()
kernel32:Get("Sleep")(ms)
kernel32:Get("CloseHandle", "int")(file)
