-- Uninstall script of Sample Notes: removes exactly what its install put there (the install record's files), the
-- shortcuts, the uninstall entry, and the folder when nothing else is left in it (the standard script library runs
-- before it).

global_uninst_sub_key = pym_entry.Key(global_product_id)

function PYMSE_BeforeInit()
    if global_install_path == nil or global_install_path == "" then
        global_install_path = pym_entry.InstallLocation(global_uninst_sub_key)
    end
end

function PYMSE_OnUninstall()
    local links = pym_shortcuts.Paths(global_shortcut_name)
    pym_shortcuts.Remove(links.desktop)
    pym_shortcuts.Remove(links.start_menu, links.start_menu_folder)
    pym_removal.Uninstall(global_install_path)
end

function PYMSE_AfterUnintall()
    pym_entry.Remove(global_uninst_sub_key)
    -- The engine asked whether the user data goes too (/ClearUserData answers it): only below %LOCALAPPDATA%.
    if ClearUserData == true and global_localdatapath ~= nil and global_localdatapath ~= "" then
        local local_data = Lua_ExpandEnv("%LOCALAPPDATA%")
        Lua_DelFileRecursive(local_data .. "\\" .. global_localdatapath, local_data)
    end
end
