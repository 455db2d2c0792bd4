-- Install script of the sample edition: a silent install that unpacks the payload into its folder, leaves the
-- uninstaller's scripts beside the uninstaller, registers the uninstall entry, and notes its steps in the install log.

global_ss_install = false

local notes = {}

local function note(text)
    notes[#notes + 1] = os.date("%H:%M:%S ") .. text
    Lua_Logout(text)
end

local function write_file(name, text)
    local path = global_install_path .. "\\" .. name
    local file = assert(io.open(path, "wb"))
    file:write(text)
    file:close()
    note("wrote " .. path)
end

function PYMSE_BeforeInit()
    if global_install_path == nil or global_install_path == "" then
        local programs = os.getenv("ProgramFiles") or "C:\\Program Files"
        global_install_path = programs .. "\\" .. global_install_basepath
    end
    -- The sample edition has no window of its own: it always installs silently.
    global_ss_install = true
    note("BeforeInit: default folder " .. global_install_path)
end

function PYMSE_BeforeInstall()
    if InstallPath ~= nil and InstallPath ~= "" then
        global_install_path = InstallPath
    end
    note("BeforeInstall: installing into " .. global_install_path)
end

function PYMSE_OnInstall()
    if not Lua_CreateDirectory(global_install_path) then
        note("OnInstall: cannot create " .. tostring(global_install_path))
        return
    end
    if not Lua_UnCompress7z("App.7z", global_install_path, false, nil, nil) then
        note("OnInstall: the payload did not unpack into " .. global_install_path)
        return
    end
    write_file("edition.ini", table.concat({
        "[edition]",
        "product=" .. global_product_name_inner,
        "union_id=" .. string.format("%d", global_union_id),
        "app_id=" .. string.format("%d", global_app_id),
        "silent=" .. tostring(global_ss_install),
        ""}, "\r\n"))
    -- What the uninstaller runs (each with its digest beside it), and the entry the system's list shows.
    Lua_ExtractResource("LUA", "GLOBAL_VAR.LUAC", global_install_path .. "\\Uninst.dar0")
    Lua_ExtractResource("LUA", "UNINSTSCRIPT.LUAC", global_install_path .. "\\Uninst.dar1")
    local entry = {
        DisplayName = global_product_name, DisplayVersion = global_version, Publisher = global_company_name,
        UninstallString = "\"" .. global_install_path .. "\\Uninstall.exe\"", InstallLocation = global_install_path,
    }
    for name, value in pairs(entry) do Lua_RegAdd("HKLM", global_uninst_sub_key, name, "REG_SZ", value, true) end
    note("OnInstall: files written")
end

function PYMSE_BeforeComplete()
    note("BeforeComplete: " .. global_main_app_name .. " would start now")
end

function PYMSE_AfterComplete()
    note("AfterComplete: done")
    if Lua_PathFileExists(global_install_path) then
        write_file("install-notes.txt", table.concat(notes, "\r\n") .. "\r\n")
    end
end
