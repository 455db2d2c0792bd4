-- Argument forms of Lua_UnCompress7z in file mode. Arguments: a valid archive, a corrupt one, a destination.
local archive, corrupt, dest = arg[1], arg[2], arg[3]
local calls = 0
local function count() calls = calls + 1 end

assert(Lua_UnCompress7z(archive) == false, "one argument")
assert(Lua_UnCompress7z(archive, dest, true, count, count, 6) == false and calls == 0, "six arguments")
assert(Lua_UnCompress7z(archive, dest, true, count) == true and calls > 0, "four bind the per-file callback")
calls = 0
assert(Lua_UnCompress7z(archive, dest, true, count, nil) == true and calls == 0, "a nil fifth binds nothing")
assert(Lua_UnCompress7z(archive, dest, true, count, 5) == true and calls == 0, "a number fifth binds nothing")
assert(Lua_UnCompress7z(archive, dest, "true") == false, "only a boolean true selects file mode")
assert(Lua_UnCompress7z(archive, dest .. "\\missing", true) == false, "missing destination")
assert(Lua_UnCompress7z(archive .. ".none", dest, true) == false, "missing source")
assert(Lua_UnCompress7z(corrupt, dest, true) == false, "corrupt archive")
assert(Lua_UnCompress7z("%PYM_ARCHIVE%", dest, true) == true, "environment references expand")
print("ok")
