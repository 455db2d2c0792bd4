-- Runs after the product's install script in the view tests' edition: settings the tests change through the
-- environment, and a record of every value the install window writes into the user's choices and of the
-- install hook's call.
local log_path = os.getenv("PYM_VIEW_LOG") or "C:\\view-globals.txt"
local choices = { InstallPath = true, LicenceChk = true, StartMenuShortcutChk = true, DesktopShortcutChk = true,
                  ShouldStartWithWindowsChk = true }

if os.getenv("PYM_TEST_MERCHANT_ID") then global_merchant_id = os.getenv("PYM_TEST_MERCHANT_ID") end

local function note(name, value)
    -- Also called from outside any protected call (a global's write): a failure must not raise.
    pcall(function()
        local file = io.open(log_path, "ab")
        file:write(name, "=", tostring(value), "\n")
        file:close()
    end)
end

local function flag(name)
    local value = os.getenv(name)
    if value == nil then return nil end
    return value == "true"
end

local product_before_init = PYMSE_BeforeInit
function PYMSE_BeforeInit()
    product_before_init()
    if os.getenv("PYM_TEST_INSTALL_PATH") then global_install_path = os.getenv("PYM_TEST_INSTALL_PATH") end
    if os.getenv("PYM_TEST_NEED_DISK_SPACE") then global_need_disk_space = os.getenv("PYM_TEST_NEED_DISK_SPACE") end
    if os.getenv("PYM_TEST_BACKUP_PATH") then BackUpPath = os.getenv("PYM_TEST_BACKUP_PATH") end
    if flag("PYM_TEST_STARTUP_VISIBLE") ~= nil then global_startup_check_visable = flag("PYM_TEST_STARTUP_VISIBLE") end
    if flag("PYM_TEST_STARTUP_CHECK") ~= nil then global_startup_check = flag("PYM_TEST_STARTUP_CHECK") end
    -- From here on the choices live beside the globals, so that each write of the window is seen.
    local values = {}
    for name in pairs(choices) do
        values[name] = rawget(_G, name)
        rawset(_G, name, nil)
    end
    setmetatable(_G, {
        __index = function(_, name) return values[name] end,
        __newindex = function(t, name, value)
            if not choices[name] then return rawset(t, name, value) end
            values[name] = value
            note(name, value)
        end,
    })
end

local product_before_install = PYMSE_BeforeInstall
function PYMSE_BeforeInstall()
    note("hook", "BeforeInstall")
    -- Ends the run here when the test is about the checks before the hook, not the installation after it.
    if os.getenv("PYM_TEST_END_IN_BEFORE_INSTALL") then os.exit(0) end
    product_before_install()
end
