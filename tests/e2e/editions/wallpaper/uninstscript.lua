-- Uninstall script of the sample edition: removes the files its install put into the folder and nothing else (a
-- file the user added keeps the folder), then the uninstall entry.

-- What the install put into its folder: the payload, its own file and notes, then the uninstaller's scripts and the
-- uninstaller (last: an uninstall stopped half-way can be run again from the same entry).
local INSTALLED = {
    "readme.txt", "docs\\guide.txt", "edition.ini", "install-notes.txt", "Uninst.dar0", "Uninst.dar0.sha256",
    "Uninst.dar1", "Uninst.dar1.sha256", "Uninstall.exe",
}
local FOLDERS = { "docs", "" }  -- deepest first; each goes only when it is empty

local function remove_empty_folder(path)
    GLibTab.kernel32:Get("RemoveDirectoryW", "int")(WString.New(nil, path))
end

function PYMSE_BeforeInit() end

function PYMSE_OnUninstall()
    for _, name in ipairs(INSTALLED) do
        -- Only below the install folder and never through a link on the way (a folder the user linked in stays).
        Lua_DelFileRecursive(global_install_path .. "\\" .. name, global_install_path)
    end
    Lua_Logout("OnUninstall: files removed")
end

function PYMSE_AfterUnintall()
    -- The copy of the uninstaller that runs this lies in its own temp folder; the program in the install folder
    -- went with the files.
    for _, folder in ipairs(FOLDERS) do
        remove_empty_folder(folder == "" and global_install_path or global_install_path .. "\\" .. folder)
    end
    Lua_RegDel("HKLM", global_uninst_sub_key)
    Lua_Logout("AfterUninstall: entry removed")
end
