-- Install script of the scope tests' edition: installs into the programs folder of the edition's scope and registers
-- its uninstall entry under the scope's registry root, noting the scope in the install log.

local per_user = global_install_scope == "user"
local root = per_user and "HKCU" or "HKLM"

function PYMSE_BeforeInit()
    Lua_Logout("scope:" .. tostring(global_install_scope))
    Lua_Logout("programs:" .. Lua_GetDriverInstallPath())
    if global_install_path == nil or global_install_path == "" then
        local programs = per_user and (os.getenv("LOCALAPPDATA") .. "\\Programs") or os.getenv("ProgramFiles")
        global_install_path = programs .. "\\" .. global_product_name_inner
    end
end

function PYMSE_BeforeInstall()
    if InstallPath ~= nil and InstallPath ~= "" then global_install_path = InstallPath end
    Lua_Logout("folder:" .. global_install_path)
end

function PYMSE_OnInstall()
    if not Lua_CreateDirectory(global_install_path) or
        not Lua_UnCompress7z("App.7z", global_install_path, false, nil, nil) then
        os.exit(1)
    end
    Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
    Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
    local entry = {
        DisplayName = global_product_name, DisplayVersion = global_version, Publisher = global_company_name,
        UninstallString = "\"" .. global_install_path .. "\\Uninstall.exe\"", InstallLocation = global_install_path,
    }
    for name, value in pairs(entry) do Lua_RegAdd(root, global_uninst_sub_key, name, "REG_SZ", value, true) end
end
