-- Test install script: exercises the payload and resource natives from the installer's own resources.
local out = os.getenv("PYM_OUT") or "C:\\out"
local results = {}

local function note(label, value)
    results[#results + 1] = label .. "|" .. tostring(value)
end

function PYMSE_BeforeInit()
    local files = 0
    note("by-name", Lua_UnCompress7z("APP.7Z", out .. "\\byname", false,
                                     function() files = files + 1 end, function() return 2 end))
    note("by-name-files", files)
    note("by-name-again", Lua_UnCompress7z("APP.7Z", out .. "\\again", false, nil, nil))
    note("by-number", Lua_UnCompress7z(249, out .. "\\bynumber", false, nil, nil))
    note("by-numeric-string", Lua_UnCompress7z("249", out .. "\\bystring", false, nil, nil))
    note("missing-resource", Lua_UnCompress7z("NOPE.7Z", out .. "\\byname", false, nil, nil))
    note("missing-dest", Lua_UnCompress7z("APP.7Z", out .. "\\not-there", false, nil, nil))
    note("lua-copy", Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", out .. "\\Uninst.dar0"))
    note("payload-copy", Lua_ExtractResource("_7Z", "APP.7Z", out .. "\\app.7z"))
    note("payload-copy-by-number", Lua_ExtractResource("_7Z", 249, out .. "\\app249.7z"))
    note("overwrite", Lua_ExtractResource("LUA", "INSTSCRIPT.LUAC", out .. "\\existing.bin"))
    note("held", Lua_ExtractResource("LUA", "INSTSCRIPT.LUAC", out .. "\\held.bin"))
    note("missing-type", Lua_ExtractResource("NOPE", "X", out .. "\\nope.bin"))
    local file = assert(io.open(out .. "\\results.txt", "wb"))
    file:write(table.concat(results, "\n"), "\n")
    file:close()
end
