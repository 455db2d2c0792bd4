-- Test install script: install-log notes and the installer's own path, version and command line.
local out = os.getenv("PYM_OUT") or "C:\\system-results.txt"
global_install_path = "C:\\SystemTest"  -- a silent run goes on only with a full install folder; no hook writes there

function PYMSE_BeforeInit()
    Lua_Logout("安装开始 {} 100% {0}")
    Lua_Logout()
    Lua_Logout(42)
    local own = Lua_GetModuleFileName()
    local lines = {"module|" .. own, "version|" .. Lua_GetFileVersion(own)}
    for i, value in ipairs(Lua_GetCommandLineArgv()) do lines[#lines + 1] = "argv" .. i .. "|" .. value end
    local file = assert(io.open(out, "wb"))
    file:write(table.concat(lines, "\n"), "\n")
    file:close()
end
