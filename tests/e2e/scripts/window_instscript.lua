-- Test install script for the install window: records each hook with its thread; the environment makes the
-- install hook slow or show a box, skips the completion view, and names the program the window starts.
local log_path = os.getenv("PYM_WINDOW_HOOKS") or "C:\\window-hooks.txt"
local kernel32 = GLibTab.kernel32

global_install_path = "C:\\WindowInstall"
global_show_completewindow = os.getenv("PYM_TEST_NO_COMPLETION") ~= "1"
global_startuseexplorer_level = false
global_main_app_name = os.getenv("PYM_TEST_APP_NAME") or "missing.exe"
global_start_parameter = os.getenv("PYM_TEST_APP_ARGS") or ""

local function record(name)
    local file = assert(io.open(log_path, "ab"))
    file:write(table.concat({name, tostring(kernel32:Get("GetCurrentThreadId", "int")()),
                             tostring(global_install_progress_elapse), tostring(global_install_progress_pos)}, "|"),
               "\n")
    file:close()
end

function PYMSE_BeforeInit() record("BeforeInit") end
function PYMSE_BeforeInstall()
    record("BeforeInstall")
    global_install_path = InstallPath
end
function PYMSE_OnInstall()
    record("OnInstall")
    if os.getenv("PYM_TEST_BOX") == "1" then Lua_MsgBox("安装中的提示", "脚本") end
    local pause = tonumber(os.getenv("PYM_TEST_INSTALL_MS") or "0")
    if pause > 0 then kernel32:Get("Sleep", "void")(pause) end
    record("OnInstallDone")
end
function PYMSE_BeforeComplete()
    record("BeforeComplete")
    -- The program the window starts lives where the test put it.
    global_install_path = os.getenv("PYM_TEST_APP_DIR") or global_install_path
end
function PYMSE_AfterComplete() record("AfterComplete") end
