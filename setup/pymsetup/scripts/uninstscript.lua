-- Uninstall steps of the product, run by Uninstall.exe after the settings copy Uninst.dar0 (this file is Uninst.dar1;
-- compiled behind the standard script library and productcommon.lua: the maker's registry names, fsredir and the
-- helpers both scripts share).
local script_version = "1.0.2.55"
local stat_module = nil
local stat_lib_path = nil
local del_reboot_dir = Lua_ExpandEnv("%TMP%")
local whole_folder_removed = false

-- A process that survives Lua_TaskKill would be found again and again: end it this many times, then go on.
local max_kill_rounds = 5

function PYMSE_BeforeInit()
    Lua_Logout("script_version:" .. script_version)
    GetUnionID()

    local merchant_id = Lua_RegQuery("HKCU", global_reg_sub_key, "MerchantID")
    if merchant_id ~= nil and merchant_id ~= "" then
        global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallpaperOrla"
        global_product_name = "Vela壁纸（Orla版）"
        global_shortcut_name = "Vela壁纸（Orla版）"
    end

    if global_install_path == nil or CheckPathExist(global_install_path) ~= 1 then
        global_install_path = pym_entry.InstallLocation(global_uninst_sub_key)
    end
    main_app_fullpath = string.format("%s\\%s", global_install_path, global_main_app_name_inner)
    uninstall_work_dir = paht_remove_filename(Lua_GetModuleFileName())

    -- The library is used from copies beside the uninstaller, so the install folder can go while it is loaded. The
    -- host holds the copies unchangeable and matched to the install folder's files until they are loaded; a host
    -- without that, or copies that do not match, mean no statistics.
    if CheckPathExist(global_install_path .. "\\rederi.dll") == 1 then
        stat_lib_path = uninstall_work_dir .. "\\rederi.dll"
        if Lua_CopyLibraries ~= nil and
            Lua_CopyLibraries(global_install_path, uninstall_work_dir, "rederi.dll", "udp_qn.dll") then
            stat_module = CreateSubtatModule()
            InitSubStat()
        end
    end
end

function PYMSE_OnUninstall()
    doUninstall()
    UninstallReport()
end

function PYMSE_AfterUnintall()
    Lua_Logout("-----install----")
    doClean()
end

function PYMSE_FeedBack()
    Lua_Logout("-----PYMSE_FeedBack----")
    FeedBack()
end

function CreateSubtatModule()
    local module = {}
    local lib = GLibTab[stat_lib_path]
    if lib == nil then
        return module
    end
    module.lib = lib
    module.stat_init = lib:Get("stat_init", "bool")
    module.stat_level = lib:Get("stat_level")
    module.stat_unionid = lib:Get("stat_unionid")
    module.stat_appid = lib:Get("stat_appid")
    module.stat_install = lib:Get("stat_install", "int")
    module.stat_version_ex = lib:Get("stat_version_ex")
    module.stat_install_addr = lib:Get("stat_install_addr")
    module.stat_close = lib:Get("stat_close")
    module.stat_http_post = lib:Get("stat_http_post", "int")
    return module
end

-- A library that did not load leaves an empty table: its entry points are missing and never called.
local function stat_call(name, ...)
    local entry = stat_module[name]
    if entry ~= nil then
        return entry(...)
    end
end

function InitSubStat()
    if stat_module == nil then
        return false
    end
    stat_call("stat_level", 2)
    stat_call("stat_install_addr", global_udp_install_uninstall_url, tonumber(global_udp_un_install_port))
    Lua_Logout(global_udp_install_uninstall_url)
end

function UninstallReport()
    if stat_module == nil then
        return false
    end
    stat_call("stat_install", 2)
    stat_call("stat_http_post", global_Uninstall_PostURL, nil, 0, true)
    Lua_Logout(global_Uninstall_PostURL)
end

function UninstallReason(text)
    if stat_module == nil then
        return false
    end
    stat_call("stat_install", 2)
    stat_call("stat_http_post", global_Uninstall_ReasonURL, text, string.len(text), true)
    Lua_Logout(global_Uninstall_ReasonURL)
end

function GetUnionID()
    global_union_id = tonumber(Lua_RegQuery("HKCU", global_reg_sub_key, "UnionId"))
        or tonumber(Lua_RegQuery("HKLM", global_reg_sub_key, "UnionId"))
        or 1
    Lua_Logout(tostring(global_union_id))
end

function GetCefRegisterValue()
    return QueryUserThenMachine(global_reg_public_key, global_reg_cefregister_key, "CefRegister=")
end

function CheckPathExist(path)
    return PathExistsThrough("PathFileExistsW", WString, path)
end

function PathIsDirmpty(path)
    Lua_Logout(tostring(global_union_id))
    local path_is_empty = GLibTab.Shlwapi:Get("PathIsDirectoryEmptyW", "bool")
    if path_is_empty == nil then
        return 0
    end
    local wide_path = WString.New(nil, path)
    local result = path_is_empty(wide_path)
    Lua_Logout("---del---")
    Lua_Logout(wide_path)
    Lua_Logout("222")
    return result
end

function DeleteFileAndDirect(path, flag)
    if path == nil then
        return
    end
    if flag then
        Lua_DelFileRecursive(path, function() end)
    else
        Lua_DelFileRecursive(path)
    end
end

function UninstallService(_)
    local stop = "/C sc stop velass"
    if Lua_ShellExec("cmd.exe", stop) then
        Lua_Logout(stop)
    end
    local delete = "/C sc delete velass"
    if Lua_ShellExec("cmd.exe", delete) then
        Lua_Logout(delete)
    end
end

function UnRegeditRightMenu(lib_path, argument)
    local lib = GLibTab[lib_path]
    if lib == nil then
        return
    end
    local register = lib:Get("DllRegEx", "int")
    if register ~= nil then
        register(argument)
    end
    lib:UnLoad()
    GLibTab[lib_path] = nil
end

function UnSetAssociate()
end

function Lua_Sleep(milliseconds)
    lib = GLibTab.Kernel32
    if lib ~= nil then
        my_Sleep = lib:Get("Sleep")
        if my_Sleep ~= nil then
            my_Sleep(milliseconds)
        end
    end
end

-- Ends the process that lookup() names while it runs from a drive path, at most max_kill_rounds times.
local function end_running_process(lookup, log_format)
    for _ = 1, max_kill_rounds do
        local pid = lookup()
        Lua_Logout(string.format(log_format, pid))
        if pid == -1 then
            return
        end
        local image = Lua_GetImagePathByPid(pid)
        if image == nil or string.len(image) < 2 or string.sub(image, 2, 2) ~= ":" then
            return
        end
        Lua_TaskKill(pid, nil)
    end
end

local function quick_launch_link(name)
    return string.format("%s\\Microsoft\\Internet Explorer\\Quick Launch\\%s.lnk", "%APPDATA%", name)
end

local function pinned_link(folder, name)
    return string.format("%s\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\%s\\%s.lnk", "%APPDATA%",
        folder, name)
end

-- Only where the shell offers the verb: elsewhere it would start the pinned program (PinVerbOffered).
local function shell_unpin(link, verb)
    if PinVerbOffered(verb) then
        Lua_Exec(link, verb)
    end
end

-- A file that cannot be deleted goes to the move-aside folder, else at the next restart (pym_removal.MoveAside).
local function move_aside_failed_file(path, error_code)
    pym_removal.MoveAside(path, error_code, del_reboot_dir, global_install_path)
end

-- The folders the install may make empty for the application's logs (no record lists them).
local install_made_folders = { "log", "VozErireri\\log", "VozErireri" }
-- Where the install puts the shared browser runtime: %APPDATA%\Quorvex\ followed by a folder named after the
-- runtime's version ("cef3_89.0.15").
local runtime_parent = "Quorvex"

-- The files the product is known to put there, when no record lists them.
local function known_product_files()
    local files, seen = {}, {}
    local names = { global_main_app_name, global_main_app_name_inner, global_main_app_name_inner_64,
        "func_helper.dll", "rederi.dll", "udp_qn.dll" }
    for index = 1, 6 do  -- a name the settings leave unset is a hole in the list
        local name = names[index]
        if type(name) == "string" and name ~= "" and not seen[string.lower(name)] then
            seen[string.lower(name)] = true
            files[#files + 1] = name
        end
    end
    return files
end

local function entry_of(folder, name)
    for _, entry in ipairs(pym_removal.Entries(folder)) do
        if string.lower(entry.name) == string.lower(name) then
            return entry
        end
    end
end

-- The runtime folder the stored value names, built from %APPDATA% and the folder's name, when the value names the
-- folder the install puts there (separators and letter case aside); nil for any other path.
local function runtime_folder(value)
    if type(value) ~= "string" then
        return nil
    end
    local path = string.gsub(string.gsub(Lua_ExpandEnv(value), "/", "\\"), "\\+$", "")
    local name = string.match(path, "^.+\\([^\\]+)$")
    local parent = Lua_ExpandEnv("%APPDATA%") .. "\\" .. runtime_parent
    if name == nil or not string.match(string.lower(name), "^cef%d+_%d[%d%.]*$") or string.find(name, "%.$") or
        pym_removal.FolderKey(string.gsub(string.sub(path, 1, -string.len(name) - 2), "\\\\+", "\\")) ~=
        pym_removal.FolderKey(string.gsub(parent, "\\\\+", "\\")) then
        return nil
    end
    local entry = entry_of(parent, name)
    if entry == nil or not entry.folder or entry.link then
        return nil
    end
    return parent .. "\\" .. entry.name
end

-- The shared browser runtime goes only when no product's bit is left in the mask, and only from its own place.
local function remove_runtime()
    Lua_CefRegister(false, global_reg_public_key, global_reg_cefregister_key, 8)
    local cef_users = GetCefRegisterValue()
    Lua_Logout(string.format("CefRegisterValue:%d", cef_users))
    if cef_users ~= 0 then
        return
    end
    local cef_path = Lua_RegQuery("HKCU", global_reg_public_key, global_reg_cefpath_key)
    Lua_Logout(tostring(cef_path))
    local folder = runtime_folder(cef_path)
    if folder ~= nil then
        Lua_DelFileRecursive(folder, Lua_ExpandEnv("%APPDATA%"))
        if Lua_PathFileExists(folder) then Lua_DeleteFileAfterReboot(folder) end
    elseif cef_path ~= nil then
        Lua_Logout("runtime folder kept: " .. tostring(cef_path) .. " is not the runtime's own folder")
    end
    Lua_RegDel("HKCU", global_reg_public_key, global_reg_cefpath_key)
end

function doUninstall()
    end_running_process(function()
        if Lua_IsWow64() then
            return Lua_GetProcessId(global_main_app_name_inner_64)
        end
        return Lua_GetProcessId(global_main_app_name_inner)
    end, "Updates pid:%d")
    end_running_process(function() return Lua_GetProcessId(global_main_app_name) end, "pid:%d")
    end_running_process(function() return Lua_GetProcessId("VelaUserCenter.exe") end, "pid:%d")

    if string.lower(string.sub(del_reboot_dir, 1, 1)) ~= string.lower(string.sub(global_install_path, 1, 1)) then
        del_reboot_dir = paht_remove_filename(global_install_path) .. "\\del_reboot"
        Lua_CreateDirectory(del_reboot_dir)
    end

    -- The shortcut, pin and shell steps run with file-system redirection on: their paths are the user's and the
    -- Start menu's, and the helper library, COM and the shell need it (fsredir).
    Lua_RegVarByCSIDL("DESKTOP", 16)
    Lua_DeleteFile(string.format("%s\\%s.lnk", "%DESKTOP%", global_old_product_name))
    Lua_DeleteFile(string.format("%s\\%s.lnk", "%DESKTOP%", global_product_name))

    local helper_path = string.format("%s\\%s", global_install_path, "func_helper.dll")
    local helper = GLibTab[helper_path]
    local unpin = helper:Get("UnpinFromTaskbar", "void")
    unpin(WString.New(nil, quick_launch_link(global_old_product_name)))
    unpin(WString.New(nil, quick_launch_link(global_product_name)))
    helper:UnLoad()
    GLibTab[helper_path] = nil

    shell_unpin(pinned_link("TaskBar", global_old_product_name), "taskbarunpin")
    shell_unpin(pinned_link("TaskBar", global_product_name), "taskbarunpin")
    Lua_DeleteFile(quick_launch_link(global_old_product_name))
    Lua_DeleteFile(quick_launch_link(global_product_name))

    Lua_RegVarByCSIDL("COMMPROGRAMS", 23)
    shell_unpin(pinned_link("StartMenu", global_old_product_name), "startunpin")
    shell_unpin(pinned_link("StartMenu", global_product_name), "startunpin")
    DeleteFileAndDirect(string.format("%s\\%s", "%COMMPROGRAMS%", global_old_product_name), true)
    start_menu_app_dir = string.format("%s\\%s", "%COMMPROGRAMS%", global_product_name)
    DeleteFileAndDirect(start_menu_app_dir, true)
    Lua_DeleteFile(start_menu_app_dir)

    local removal = pym_removal.Begin(global_install_path, { on_failed = move_aside_failed_file,
        known_files = known_product_files(), folders = install_made_folders, whole_folder = true })
    whole_folder_removed = removal.whole
    if del_reboot_dir ~= Lua_ExpandEnv("%TMP%") then
        Lua_DelFileRecursive(del_reboot_dir)
        if Lua_PathFileExists(del_reboot_dir) then Lua_DeleteFileAfterReboot(del_reboot_dir) end
    end
    remove_runtime()

    -- The means to uninstall last, the uninstall entry (built here, after the partner edition may have switched
    -- its key) after them: a run that is ended on the way can be run again.
    pym_removal.Finish(removal)
    Lua_RegDel("HKCU", global_reg_public_key, "VELAWALLPAPERALONE_APP_ID")
    reg_del_list = {
        { hkey = "HKLM", subkey = global_reg_sub_key },
        { hkey = "HKCU", subkey = global_reg_sub_key },
    }
    for _, entry in ipairs(reg_del_list) do
        Lua_Logout(entry.hkey .. "\\" .. entry.subkey)
        Lua_RegDel(entry.hkey, entry.subkey)
    end
    pym_entry.Remove(global_uninst_sub_key)
    return true
end

function doClean()
    if stat_module ~= nil and stat_module.lib ~= nil then
        stat_module.lib:UnLoad()
    end
    if _UninstallLib ~= nil then
        _UninstallLib.lib:UnLoad()
    end
    if ChkUserSetting ~= true then
        Lua_RegVarByCSIDL("APPDATA_USER", 26)
        Lua_RegVarByCSIDL("APPDATA_ALLUSER", 35)
    end
    Lua_DeleteFile(_Uninstall_Path)
    if whole_folder_removed and Lua_PathFileExists(global_install_path) then
        Lua_DeleteFileAfterReboot(global_install_path)
    end
    if ClearUserData == true then
        Lua_DelFileRecursive(string.format("%s\\%s", "%LOCALAPPDATA%", global_localdatapath))
        Lua_DelFileRecursive(string.format("%s\\Quorvex\\VelaDesktop\\user", "%LOCALAPPDATA%"))
        Lua_DelFileRecursive(string.format("%s\\Quorvex\\VelaUserCenter", "%LOCALAPPDATA%"))
        Lua_DelFileRecursive(string.format("%s\\Quorvex\\user", "%LOCALAPPDATA%"))
    end
end

-- JSON string content: backslash and double quote escaped, control characters as \u escapes.
local function json_text(value)
    return (string.gsub(tostring(value), '[%c"\\]', function(c)
        if c == '"' or c == "\\" then
            return "\\" .. c
        end
        return string.format("\\u%04x", string.byte(c))
    end))
end

function FeedBack()
    if tbContact == nil and ReasonID == nil then
        return
    end
    tbContact = string.gsub(tbContact, "%s", "")
    tbSuggest = string.gsub(tbSuggest, "%s", "")
    uninstreason = string.format('{"come_from":32772, "content_ids":"%s", "uninstsuggest":"%s","contact":"%s"}',
        json_text(ReasonID), json_text(tbSuggest), json_text(tbContact))
    UninstallReason(uninstreason)
end
