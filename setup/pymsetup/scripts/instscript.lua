-- Install script of the product: editions, options and the numbered install stages behind the engine's hooks
-- (compiled behind the standard script library and productcommon.lua: the maker's registry names, fsredir and the
-- helpers both scripts share).

local script_version = "1.0.2.57"
local msg_caption = string.format("%s - 安装", global_product_name)
local oem_union_id = 4001
local move_aside_dir = Lua_ExpandEnv("%TMP%")
local stored_union_id = 0
local reserved_union_id = 4999
local service_program_name = ""
-- Exit codes of an installation that cannot go on (README); a silent caller has nothing else to go by.
local exit_payload_failed = 1
local exit_runtime_failed = 2
local exit_unsupported_os = 4
local func_helper_path = nil
local func_helper = nil
local install_folder_created = false
local install_record = nil

is_upgrade = false
global_ss_install = false
global_ss_run = false
global_cef_version = "cef3_89.0.15"
global_cef_folder = "Quorvex"

-- The installer's file name without folder and extension ("VelaWallPaper_4321_x" for "...\VelaWallPaper_4321_x.exe").
local function installer_name_no_ext()
    local name = string.match(Lua_GetModuleFileName(), ".+\\([^\\]*%.%w+)$")
    if name == nil then
        return ""
    end
    local dot = string.match(name, ".+()%.%w+$")
    return string.sub(name, 1, dot - 1)
end

-- The installer's file name with its extension.
local function installer_file_name()
    local path = Lua_GetModuleFileName()
    return string.match(path, ".*\\([^\\]+.*)$") or path
end

function CheckPathExist(path)
    return PathExistsThrough("PathFileExistsA", AString, path)
end

function Split(str, sep)
    Lua_Logout("FullString:" .. str)
    local pieces = {}
    local count = 0
    local pos = 1
    while true do
        local first, last = string.find(str, sep, pos, true)
        if first == nil then
            break
        end
        count = count + 1
        pieces[count] = string.sub(str, pos, first - 1)
        pos = last + 1
    end
    count = count + 1
    pieces[count] = string.sub(str, pos)
    return pieces, count
end

function InitCommandLineArgv_new()
    local argv = Lua_GetCommandLineArgv() or {}
    for _, arg in ipairs(argv) do
        local head5 = string.sub(arg, 1, 5)
        local head6 = string.sub(arg, 1, 6)
        if arg == "/s" or arg == "-s" then
            if global_enable_ss_install then
                global_ss_install = true
                global_show_completewindow = false
            end
        elseif head5 == "-uid=" or head5 == "-uid:" or head5 == "/uid:" then
            global_union_id = tonumber(string.sub(arg, 6))
        elseif head6 == "-path=" or head6 == "-path:" or head6 == "/path:" then
            global_install_path = string.sub(arg, 7)
        end
    end
end

function AnalyzeParam()
    local pieces, count = Split(installer_name_no_ext(), "_")
    if count ~= 3 then
        return
    end
    if string.lower(pieces[1]) ~= string.lower(global_product_name_inner) then
        return
    end
    replace_union_id = tonumber(pieces[2])
    if replace_union_id == nil or replace_union_id < 100 or replace_union_id >= 10000 then
        return
    end
    global_union_id = replace_union_id
    Lua_Logout("union_id:-----------2" .. tostring(replace_union_id))
end

function InstallReport()
    Lua_Logout("start install report info")
    local path = global_install_path .. "\\rederi.dll"
    local lib = GLibTab[path]
    assert(lib ~= nil, "LoadLibrary " .. path .. " failed")

    local function entry(name, result_type)
        local fn, err = lib:Get(name, result_type)
        assert(fn ~= nil, "GetProcAddress \"" .. name .. "\" failed, errcode : " .. tostring(err))
        return fn
    end

    entry("stat_level")(2)
    entry("stat_install_addr")(global_udp_install_uninstall_url, tonumber(global_udp_un_install_port))
    Lua_Logout(global_udp_install_uninstall_url)
    local stat_install = entry("stat_install", "int")
    if stored_union_id ~= 0 then
        stat_install(3)
        Lua_Logout("cover install!!!")
    else
        stat_install(1)
    end
    local posted = entry("stat_http_post", "int")(global_install_PostURL, nil, 0, true)
    Lua_Logout(global_install_PostURL)
    lib:UnLoad()
    GLibTab[path] = nil
    return posted == 1
end

function GetCurrentUnionID()
    return QueryUserThenMachine(global_reg_sub_key, "UnionId", "union_id=")
end

function CheckUnionID()
    return GetCurrentUnionID() == global_union_id
end

function GetUnionByPkgName()
    return string.match(installer_file_name(), "^.*_.*%-(%d+).*%..*$")
end

function analy_filename_with_ss_param()
    local name = installer_name_no_ext()
    Lua_Logout("analy_filename_with_ss_param:stAppName " .. name)
    local lower = string.lower(name)
    if string.find(lower, "@st", 1, true) then
        global_ss_install = true
        global_ss_run = true
    end
    if string.find(lower, "@stt", 1, true) then
        global_ss_install = true
        global_ss_run = false
    end
end

-- Option markers of a silent install's file name, in the order they are applied (a later one wins).
local option_markers = {
    { "@dto", "DesktopShortcutChk", true },
    { "@dtc", "DesktopShortcutChk", false },
    { "@smo", "StartMenuShortcutChk", true },
    { "@smc", "StartMenuShortcutChk", false },
    { "@qlo", "QuickLaunchChk", true },
    { "@qlc", "QuickLaunchChk", false },
    { "@swo", "ShouldStartWithWindowsChk", true },
    { "@swc", "ShouldStartWithWindowsChk", false },
    { "@sso", "InstallServer", true },
    { "@ssc", "InstallServer", false },
}

function analy_filename_with_shortcut_param()
    local lower = string.lower(installer_name_no_ext())
    for _, marker in ipairs(option_markers) do
        if string.find(lower, marker[1], 1, true) then
            _G[marker[2]] = marker[3]
        end
    end
end

function FindWnd(cls, title)
    local wcls = cls ~= nil and WString.New(nil, cls) or nil
    local wtitle = title ~= nil and WString.New(nil, title) or nil
    return GLibTab.User32:Get("FindWindowW", "int")(wcls, wtitle)
end

function CheckClient()
    if global_ss_install == true then
        return
    end
    if FindWnd(global_main_wnd_cls, nil) == 0 then
        return
    end
    local text = string.format("检测到 %s 正在运行", global_product_name) .. "\r\n" .. "选择[确定]强制关闭，[取消]取消安装"
    if Lua_MsgBox(text, msg_caption, 1 + 48 + 65536) == 1 then
        return
    end
    os.exit(0)
end

function UpInfomession()
    InstallReport()
end

function UnCompressCallBack(path, err)
    Lua_Logout(path .. string.format("  创建文件出错:%d", err))
    local new_name = pym_removal.MoveAsideName(move_aside_dir)
    Lua_Logout(tostring(new_name))
    if Lua_MoveFile(path, new_name) then
        Lua_DeleteFileAfterReboot(new_name)
        return 0
    end
    if string.find(path, "VelaToolMenuShellExt", 1, true) then
        Lua_Logout("ingore VelaToolMenuShellExt")
        return 1
    end
    return 2
end

function SsRunApp()
    if global_enable_ss_install and global_ss_install and global_ss_run then
        Lua_ExplorerExec(string.format("%s\\%s", global_install_path, global_main_app_name), "")
    end
end

function notify_association_changed()
    GLibTab.shell32:Get("SHChangeNotify", "void")(134217728, 3, 0, 0)
end

function PYMSE_BeforeInit()
    Lua_Logout("script_version:" .. script_version)
    if global_merchant_id ~= nil and global_merchant_id ~= "" then
        global_uninst_sub_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallpaperOrla"
        global_product_name = "Vela壁纸（Orla版）"
        global_shortcut_name = "Vela壁纸（Orla版）"
    end
    local os_major, os_minor = Lua_GetOSVersion()
    if os_major < 6 or (os_major == 6 and os_minor < 1) then -- older than Windows 7 (6.1)
        Lua_MsgBox(global_product_name .. " 目前只支持WIN7和更新的Windows操作系统！", "")
        os.exit(exit_unsupported_os)
    end

    stored_union_id = GetCurrentUnionID()
    if stored_union_id == reserved_union_id then
        global_cover_unionId = true
    end
    local pkg_union_id = GetUnionByPkgName()
    if pkg_union_id ~= nil then
        oem_union_id = pkg_union_id
    end

    local location = pym_entry.InstallLocation(global_uninst_sub_key)
    global_install_path = location
        or Lua_RegQuery("HKLM", global_reg_sub_key, "AppPath")
        or Lua_RegQuery("HKCU", global_reg_sub_key, "AppPath")
    -- Both run modes install over the installed product's folder as it is; the window adds no folder name to it.
    if location ~= nil and location ~= "" and pym_removal.IsInstall(location) then
        global_installed_folder = location
    end
    if global_disable_cover == true and CheckUnionID() and global_install_path ~= nil then
        os.exit(0)
    end

    if global_disable_analyze_params_from_file_name == false then
        AnalyzeParam()
    end
    InitCommandLineArgv_new()

    if global_install_path == nil then
        global_install_path = pym_scope.DefaultFolder(global_install_basepath)
    end

    if global_need_disk_space == nil then
        global_need_disk_space = 20048128
    end
    if global_startup_check_visable == nil then
        global_startup_check_visable = true
    end
    if global_startup_check ~= true then
        global_startup_check = true
    end
    if global_custom_reg_list == nil then
        global_custom_reg_list = {}
    end

    if global_enable_ss_install == true then
        if _G["global_default_ss_install"] ~= nil and _G["global_default_ss_install"] == true then
            global_ss_install = true
            global_ss_run = true
        else
            analy_filename_with_ss_param()
        end
    end
    if global_show_completewindow == nil then
        global_show_completewindow = true
    end

    for _, option in ipairs({ "DesktopShortcutChk", "StartMenuShortcutChk", "QuickLaunchChk",
                              "ShouldStartWithWindowsChk", "InstallServer" }) do
        if _G[option] ~= true then
            _G[option] = true
        end
    end
    if global_ss_install == true then
        analy_filename_with_shortcut_param()
    end
end

function PYMSE_BeforeInstall()
    CheckClient()
    Lua_Logout(InstallPath)
    global_install_path = InstallPath
    install_folder_created = not Lua_PathFileExists(Lua_ExpandEnv(global_install_path))
    Lua_CreateDirectory(global_install_path)
end

-- Without the browser runtime's copy, which stage 2.0 moves out of the install folder or deletes.
local function write_install_record()
    local files = {}
    local runtime = string.lower(global_cef_version) .. "\\"
    for _, file in ipairs(install_record.files) do
        if string.sub(string.lower(file), 1, string.len(runtime)) ~= runtime then
            files[#files + 1] = file
        end
    end
    pym_record.Write(global_install_path, { created = install_record.created, files = files })
end

local function reg_add_entries(list)
    for _, entry in ipairs(list) do
        Lua_RegAdd(entry.hkey, entry.subkey, entry.value, entry.datatype, entry.data, entry.overwrite)
    end
end

local function reg_entry(hkey, subkey, value, datatype, data, overwrite)
    return { hkey = hkey, subkey = subkey, value = value, datatype = datatype, data = data, overwrite = overwrite }
end

local function stage(number)
    Lua_Logout("PYMSE_OnInstall_" .. number)
end

-- The folder that took files which could not be overwritten, when it is not the temp folder.
local function remove_move_aside_dir()
    if move_aside_dir ~= Lua_ExpandEnv("%TMP%") then
        Lua_DelFileRecursive(move_aside_dir)
        Lua_DeleteFileAfterReboot(move_aside_dir)
    end
end

-- A failed install leaves nothing of itself: a folder it made goes with everything in it (an earlier install's
-- folder keeps its files, which the record names for its uninstall), and so does the move-aside folder.
local function fail_install(text, code)
    if install_folder_created then
        Lua_DelFileRecursive(global_install_path)
    end
    remove_move_aside_dir()
    Lua_MsgBox(text, msg_caption)
    os.exit(code)
end

function PYMSE_OnInstall()
    Lua_RegVarByCSIDL("APPDATA", 26)
    Lua_KillAllTaskByName(global_main_app_name_inner_64)
    Lua_KillAllTaskByName(global_main_app_name_inner)
    Sleep(2000)
    Lua_KillAllTaskByName("VelaUserCenter.exe")

    stage("1")
    if string.lower(string.sub(move_aside_dir, 1, 1)) ~= string.lower(string.sub(global_install_path, 1, 1)) then
        move_aside_dir = paht_remove_filename(global_install_path) .. "\\del_reboot"
        Lua_CreateDirectory(move_aside_dir)
    end

    stage("2")
    Lua_Logout(global_install_path)
    -- The record the uninstaller works from: an earlier install's "created" fact and files stay in it.
    install_record = pym_record.Begin(global_install_path, install_folder_created)
    local record_extracted_file = pym_record.Notice(install_record, global_install_path)
    local unpacked
    if InstallPackFile ~= nil then
        unpacked = Lua_UnCompress7z(InstallPackFile, global_install_path, true, record_extracted_file,
            UnCompressCallBack)
    else
        unpacked = Lua_UnCompress7z("App.7z", global_install_path, false, record_extracted_file, UnCompressCallBack)
    end
    -- A failed extraction takes back what it wrote, so the folder and an earlier install's record stay as they were.
    if not unpacked then
        fail_install("释放文件时出现错误，安装程序将终止！", exit_payload_failed)
    end
    pym_record.Write(global_install_path, install_record)
    global_version = Lua_GetFileVersion(string.format("%s\\%s", global_install_path, global_main_app_name))
    Lua_Logout("global_version")
    Lua_Logout(global_version)

    stage("2.0")
    local cef_path = Lua_RegQuery("HKCU", global_reg_public_key, global_reg_cefpath_key)
    local probe = string.format("%s\\%s", tostring(cef_path), "32\\libcef.dll")
    local cef_source = string.format("%s\\%s", global_install_path, global_cef_version)
    Lua_Logout(probe)
    if CheckPathExist(probe) == 0 then
        local target = string.format("%s\\%s\\", "%APPDATA%", global_cef_folder)
        local target_made = not Lua_PathFileExists(Lua_ExpandEnv(target))
        Lua_CreateDirectory(target)
        Lua_Logout(target)
        if not Lua_MoveFile(cef_source, target) then
            if target_made then
                Lua_DelFileRecursive(target)
            end
            fail_install("释放cef文件时出现错误，安装程序将终止！", exit_runtime_failed)
        end
        Lua_RegAdd("HKCU", global_reg_public_key, global_reg_cefpath_key, "REG_SZ", target .. global_cef_version, true)
        Lua_RegAdd("HKCU", global_reg_public_key, global_reg_cefregister_key, "REG_DWORD", 8, true)
    else
        Lua_CefRegister(true, global_reg_public_key, global_reg_cefregister_key, 8)
    end
    Lua_DeleteFile(cef_source)

    stage("3")
    if InstallPackFile == nil then
        Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
        Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
    end
    write_install_record()
    main_app_fullpath = string.format("%s\\%s", global_install_path, global_main_app_name)
    func_helper_path = string.format("%s\\%s", global_install_path, "func_helper.dll")
    func_helper = GLibTab[func_helper_path]
    Lua_Logout(global_merchant_id)
    if global_merchant_id ~= nil then
        local earlier = Lua_RegQuery("HKLM", global_reg_sub_key, "AppPath")
            or Lua_RegQuery("HKCU", global_reg_sub_key, "AppPath")
        if earlier == nil then
            Lua_RegAdd("HKCU", global_reg_sub_key, "MerchantID", "REG_SZ", global_merchant_id,
                global_merchant_id_overwrite)
        end
    end

    stage("4")
    local K, P = global_reg_sub_key, global_reg_public_key
    local cover = global_cover_unionId
    reg_add_list = {
        reg_entry("HKLM", K, "AppPath", "REG_SZ", global_install_path, true),
        reg_entry("HKLM", K, "UnionId", "REG_DWORD", global_union_id, cover),
        reg_entry("HKLM", K, "OEMUnionId", "REG_DWORD", oem_union_id, cover),
        reg_entry("HKLM", K, "OemID", "REG_DWORD", 1, true),
        reg_entry("HKLM", K, "UserID", "REG_BINARY", 0, true),
        reg_entry("HKCU", K, "AppPath", "REG_SZ", global_install_path, true),
        reg_entry("HKCU", K, "UnionId", "REG_DWORD", global_union_id, cover),
        reg_entry("HKCU", K, "OEMUnionId", "REG_DWORD", oem_union_id, cover),
        reg_entry("HKCU", K, "OemID", "REG_DWORD", 1, true),
        reg_entry("HKCU", K, "UserID", "REG_BINARY", 0, true),
        reg_entry("HKCU", K, "DisplayVersion", "REG_SZ", global_version, true),
        reg_entry("HKCU", K, "wpupdate", "REG_DWORD", 1, true),
        reg_entry("HKCU", K, "VELAWALLPAPERALONE_APP_ID", "REG_DWORD", 10005, true),
        reg_entry("HKCU", P, "VELAWALLPAPERALONE_APP_ID", "REG_DWORD", 10005, true),
    }
    reg_add_entries(reg_add_list)
    pym_entry.Write(global_uninst_sub_key, { name = global_product_name, version = global_version,
        publisher = global_company_name, folder = global_install_path, icon = main_app_fullpath,
        size = global_need_disk_space })

    stage("5")
    reg_add_entries(global_custom_reg_list)

    stage("6")
    Lua_RegVarByCSIDL("COMMPROGRAMS", 23)

    stage("7")
    func_helper:Get("AllowAccountPrivilege", "bool")(WString.New(nil, global_install_path))

    stage("8")
    Lua_RegVarByCSIDL("DESKTOP", 16)
    Lua_DeleteFile(string.format("%s\\%s.lnk", "%DESKTOP%", global_old_product_name))
    if DesktopShortcutChk == true then
        func_helper:Get("CreateDesktopShortcut", "void")(WString.New(nil, main_app_fullpath),
            WString.New(nil, global_main_wnd_cls), WString.New(nil, global_product_name))
    end

    stage("11")
    if StartMenuShortcutChk == true then
        pym_shortcuts.Create(main_app_fullpath,
            string.format("%s\\%s\\%s.lnk", "%COMMPROGRAMS%", global_product_name, global_product_name), "/menu")
        pym_shortcuts.Create(global_install_path .. "\\Uninstall.exe",
            string.format("%s\\%s\\卸载%s.lnk", "%COMMPROGRAMS%", global_product_name, global_product_name))
    end

    stage("12")
    local approved = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
    local run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    if ShouldStartWithWindowsChk == true then
        Lua_RegDel("HKCU", approved, "VelaWallpaperAlone")
        Lua_RegAdd("HKCU", run_key, "VelaWallpaperAlone", "REG_SZ",
            "\"" .. global_install_path .. "\\VelaWallpaper.exe\"" .. " /startup system /s", true)
    else
        Lua_RegDel("HKCU", run_key, "VelaWallpaperAlone")
        Lua_RegDel("HKCU", approved, "VelaWallpaperAlone")
    end

    stage("14")
    -- Without a service program there is nothing to launch (the bare install folder would open a shell window).
    if InstallServer == true and service_program_name ~= "" then
        Lua_Exec(string.format("%s\\%s", global_install_path, service_program_name), nil, "--install", true)
    end

    stage("15")
    func_helper:UnLoad()
    GLibTab[func_helper_path] = nil
    func_helper = nil

    stage("16")
    if global_create_log_folder == true then
        Lua_CreateDirectory(global_install_path .. "\\log")
        Lua_CreateDirectory(global_install_path .. "\\VozErireri\\log")
    end

    stage("17")
    remove_move_aside_dir()
end

function PYMSE_BeforeComplete()
    local app = string.format("%s\\%s", global_install_path, global_main_app_name)
    if is_upgrade == true and global_show_completewindow == false then
        Lua_ExplorerExec(app, "")
    end
    SsRunApp()
    UpInfomession()
    notify_association_changed()
end

function PYMSE_AfterComplete()
end
