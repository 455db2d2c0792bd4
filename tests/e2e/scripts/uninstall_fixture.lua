-- What an install leaves behind, for the uninstall tests: registry values, shortcuts, the start-up entry and the
-- shared runtime's values. Arguments: settings file, install folder, runtime mask, MerchantID ("-": none).
local settings, install_path, cef_mask, merchant_id = ...
dofile(settings)
local K, U, P = global_reg_sub_key, global_uninst_sub_key, "SOFTWARE\\Quorvex"
local product = global_product_name
if merchant_id ~= "-" then
    assert(Lua_RegAdd("HKCU", K, "MerchantID", "REG_SZ", merchant_id, true))
    if merchant_id ~= "" then
        U = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallpaperOrla"
        product = "Vela壁纸（Orla版）"
    end
end
local main_app = install_path .. "\\" .. global_main_app_name
local values = {
    { "HKLM", K, "AppPath", "REG_SZ", install_path }, { "HKLM", K, "UnionId", "REG_DWORD", 4600 },
    { "HKLM", K, "OEMUnionId", "REG_DWORD", 4001 }, { "HKLM", K, "OemID", "REG_DWORD", 1 },
    { "HKLM", K, "UserID", "REG_BINARY", 0 },
    { "HKCU", K, "AppPath", "REG_SZ", install_path }, { "HKCU", K, "UnionId", "REG_DWORD", 4600 },
    { "HKCU", K, "OEMUnionId", "REG_DWORD", 4001 }, { "HKCU", K, "OemID", "REG_DWORD", 1 },
    { "HKCU", K, "UserID", "REG_BINARY", 0 }, { "HKCU", K, "DisplayVersion", "REG_SZ", global_version },
    { "HKCU", K, "wpupdate", "REG_DWORD", 1 }, { "HKCU", K, "VELAWALLPAPERALONE_APP_ID", "REG_DWORD", 10005 },
    { "HKCU", P, "VELAWALLPAPERALONE_APP_ID", "REG_DWORD", 10005 },
    { "HKLM", U, "DisplayIcon", "REG_SZ", main_app }, { "HKLM", U, "DisplayName", "REG_SZ", product },
    { "HKLM", U, "DisplayVersion", "REG_SZ", global_version },
    { "HKLM", U, "EstimatedSize", "REG_DWORD", global_need_disk_space / 1024 },
    { "HKLM", U, "NoModify", "REG_DWORD", 1 }, { "HKLM", U, "NoRepair", "REG_DWORD", 1 },
    { "HKLM", U, "Publisher", "REG_SZ", global_company_name },
    { "HKLM", U, "UninstallString", "REG_SZ", '"' .. install_path .. '\\Uninstall.exe"' },
    { "HKLM", U, "InstallLocation", "REG_SZ", install_path },
    { "HKLM", U, "InstallDate", "REG_SZ", os.date("%Y%m%d") },
    { "HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "VelaWallpaperAlone", "REG_SZ",
      '"' .. install_path .. '\\VelaWallpaper.exe" /startup system /s' },
}
if cef_mask ~= "-" then
    values[#values + 1] = { "HKCU", P, "CefPath", "REG_SZ", "%APPDATA%\\Quorvex\\cef3_89.0.15" }
    values[#values + 1] = { "HKCU", P, "CefRegister", "REG_DWORD", tonumber(cef_mask) }
end
for _, v in ipairs(values) do
    assert(Lua_RegAdd(v[1], v[2], v[3], v[4], v[5], true))
end

Lua_RegVarByCSIDL("DESKTOP", 16)
Lua_RegVarByCSIDL("COMMPROGRAMS", 23)
local links = {
    "%DESKTOP%\\" .. product .. ".lnk", "%DESKTOP%\\" .. global_old_product_name .. ".lnk",
    "%COMMPROGRAMS%\\" .. product .. "\\" .. product .. ".lnk",
    "%COMMPROGRAMS%\\" .. product .. "\\卸载" .. product .. ".lnk",
    "%APPDATA%\\Microsoft\\Internet Explorer\\Quick Launch\\" .. product .. ".lnk",
}
for _, link in ipairs(links) do
    assert(Lua_CreateShortcut(main_app, link, "", nil))
end
for _, name in ipairs({ "DESKTOP", "COMMPROGRAMS", "APPDATA", "LOCALAPPDATA", "TMP" }) do
    print(name .. "=" .. Lua_ExpandEnv("%" .. name .. "%"))
end
