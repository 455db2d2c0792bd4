-- What the platform allows scripts: no module search path, and the Windows version with its minor number.
local function results(...)
    return select("#", ...), ...
end

-- `require` can load no file: the current and the program's folder are where a user's download lies.
assert(package.path == "", "package.path: " .. package.path)
assert(package.cpath == "", "package.cpath: " .. package.cpath)
local found, message = pcall(require, "platform_test")
assert(not found and message:find("module 'platform_test' not found", 1, true), tostring(message))

-- The version as the system reports it to the program: major, then minor (Vista 6.0 and Windows 7 6.1 differ).
local info = RawBuffer.New(276)
info:OffsetSetAsUInt32(0, 276)
assert(GLibTab.ntdll:Get("RtlGetVersion", "int")(info) == 0, "RtlGetVersion")
local count, major, minor = results(Lua_GetOSVersion())
assert(count == 2, "Lua_GetOSVersion gives " .. count .. " results")
assert(major == info:OffsetGetAsUInt32(4) and minor == info:OffsetGetAsUInt32(8), major .. "." .. minor)
