-- Uninstall script of the scope tests' edition: the files its install put into the folder, the folder, then the
-- uninstall entry under the scope's registry root.

local INSTALLED = {
    "readme.txt", "docs\\guide.txt", "Uninst.dar0", "Uninst.dar0.sha256", "Uninst.dar1", "Uninst.dar1.sha256",
    "Uninstall.exe",
}

local function remove_empty_folder(path)
    GLibTab.kernel32:Get("RemoveDirectoryW", "int")(WString.New(nil, path))
end

function PYMSE_BeforeInit()
    Lua_Logout("scope:" .. tostring(global_install_scope))
end

function PYMSE_OnUninstall()
    for _, name in ipairs(INSTALLED) do
        Lua_DelFileRecursive(global_install_path .. "\\" .. name, global_install_path)
    end
end

function PYMSE_AfterUnintall()
    remove_empty_folder(global_install_path .. "\\docs")
    remove_empty_folder(global_install_path)
    Lua_RegDel(global_install_scope == "user" and "HKCU" or "HKLM", global_uninst_sub_key)
end
