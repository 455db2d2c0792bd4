-- Install script of Sample Notes: unpacks the payload with its install record, leaves the uninstaller's scripts beside
-- the uninstaller, makes the shortcuts the user chose and the uninstall entry (the standard script library runs
-- before it: pym_scope, pym_record, pym_removal, pym_shortcuts, pym_entry).

-- The entry's key, which the uninstaller also reads from the settings copy it runs first.
global_uninst_sub_key = pym_entry.Key(global_product_id)

local exit_payload_failed = 1
local folder_created = false

function PYMSE_BeforeInit()
    -- An installed copy is installed over where it is; otherwise the scope's default folder. The window's path box
    -- and /InstallPath may change it.
    local installed = pym_entry.InstallLocation(global_uninst_sub_key)
    if type(installed) == "string" and installed ~= "" and pym_removal.IsInstall(installed) then
        global_installed_folder = installed
        global_install_path = installed
    else
        global_install_path = pym_scope.DefaultFolder(global_install_basepath)
    end
    -- The window's check boxes write these; a silent run keeps both shortcuts.
    if DesktopShortcutChk == nil then DesktopShortcutChk = true end
    if StartMenuShortcutChk == nil then StartMenuShortcutChk = true end
end

function PYMSE_BeforeInstall()
    if InstallPath ~= nil and InstallPath ~= "" then
        global_install_path = InstallPath
    end
    folder_created = not Lua_PathFileExists(Lua_ExpandEnv(global_install_path))
    Lua_CreateDirectory(global_install_path)
end

function PYMSE_OnInstall()
    local record = pym_record.Begin(global_install_path, folder_created)
    if not Lua_UnCompress7z("APP.7Z", global_install_path, false, pym_record.Notice(record, global_install_path)) then
        -- The unpack took back what it wrote; a folder this install made goes too.
        if folder_created then
            Lua_DelFileRecursive(global_install_path)
        end
        Lua_MsgBox("The files could not be unpacked. Setup ends.", global_product_name)
        os.exit(exit_payload_failed)
    end
    Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
    Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
    pym_record.Write(global_install_path, record)

    local program = global_install_path .. "\\" .. global_main_app_name
    local links = pym_shortcuts.Paths(global_shortcut_name)
    if DesktopShortcutChk == true then
        pym_shortcuts.Create(program, links.desktop, global_start_parameter, global_product_name)
    end
    if StartMenuShortcutChk == true then
        pym_shortcuts.Create(program, links.start_menu, global_start_parameter, global_product_name)
    end
    pym_entry.Write(global_uninst_sub_key, { name = global_product_name, version = global_version,
        publisher = global_company_name, folder = global_install_path, size = global_need_disk_space })
end

function PYMSE_BeforeComplete()
end

function PYMSE_AfterComplete()
end
