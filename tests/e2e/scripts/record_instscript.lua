-- Test install script: records each hook with the globals the engine set before it, one line per hook.
local log_path = os.getenv("PYM_HOOK_LOG") or "C:\\pym-hooks.txt"

global_install_path = "C:\\ScriptDefault"
global_install_mutex_guid = os.getenv("PYM_TEST_MUTEX")
-- "-" stands for an empty product name (an environment variable cannot be empty everywhere).
if os.getenv("PYM_TEST_PRODUCT_NAME") then
    global_product_name = os.getenv("PYM_TEST_PRODUCT_NAME") == "-" and "" or os.getenv("PYM_TEST_PRODUCT_NAME")
end
if os.getenv("PYM_TEST_SCRIPT_SILENT") == "1" then
    global_ss_install = true
end

local function record(name)
    local file = assert(io.open(log_path, "ab"))
    file:write(table.concat({name, tostring(global_install_path), tostring(InstallPath),
                             tostring(global_ss_install), tostring(ShouldStartWithWindowsChk)}, "|"), "\n")
    file:close()
end

-- The names the installer's state holds, for comparison with the script runner's.
local function dump_globals(path)
    local names = {}
    for name in pairs(_G) do names[#names + 1] = name end
    table.sort(names)
    local file = assert(io.open(path, "wb"))
    file:write(table.concat(names, " "))
    file:close()
end

function PYMSE_BeforeInit()
    record("BeforeInit")
    if os.getenv("PYM_DUMP_GLOBALS") then dump_globals(os.getenv("PYM_DUMP_GLOBALS")) end
end
function PYMSE_BeforeInstall() record("BeforeInstall") end
function PYMSE_OnInstall() record("OnInstall") end
function PYMSE_BeforeComplete() record("BeforeComplete") end
function PYMSE_AfterComplete() record("AfterComplete") end
