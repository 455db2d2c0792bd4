-- Runs the product's settings and install chunks and their start-up hook inside pymscript, then prints the
-- options the hook chose. arg[1], arg[2]: the two chunks; then settings to change before the install chunk runs
-- ("name=true", "name=false"); the installer's own arguments follow "--".
local function run_chunk(path)
    local file = assert(io.open(path, "rb"))
    local chunk = file:read("*a")
    file:close()
    assert(load(chunk, "=" .. path, "b"))()
end

run_chunk(arg[1])
for i = 3, #arg do
    if arg[i] == "--" then
        break
    end
    local name, value = string.match(arg[i], "^([%w_]+)=(.*)$")
    _G[name] = value == "true"
end
run_chunk(arg[2])
PYMSE_BeforeInit()
for _, name in ipairs({ "global_union_id", "global_install_path", "global_ss_install", "global_ss_run",
                        "global_show_completewindow", "DesktopShortcutChk", "StartMenuShortcutChk",
                        "QuickLaunchChk", "ShouldStartWithWindowsChk", "InstallServer" }) do
    print(name .. "=" .. tostring(_G[name]))
end
