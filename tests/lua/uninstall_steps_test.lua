-- The uninstall steps as the natives see them: every call of doUninstall in order with its exact arguments, the
-- bound on ending a process that survives, and what happens to a file that cannot be deleted.
-- Arguments: the e2e settings file, the script source.
dofile(arg[1])
dofile(arg[2])

local INSTALL = "C:\\Program Files (x86)\\Quorvex\\VelaWallPaper"
local TMP = Lua_ExpandEnv("%TMP%")
local APPDATA = "C:\\users\\u\\AppData\\Roaming"
local RUNTIME = APPDATA .. "\\Quorvex\\cef3_89.0.15"
local calls, answers = {}, {}

local function record(name, ...)
    local parts = {}
    for i = 1, select("#", ...) do
        local value = select(i, ...)
        parts[i] = type(value) == "function" and "<function>" or tostring(value)
    end
    calls[#calls + 1] = name .. "(" .. table.concat(parts, ", ") .. ")"
end

-- Each native records its call and answers from the table of the scenario (nothing when it has no answer).
for _, name in ipairs({ "Lua_IsWow64", "Lua_GetProcessId", "Lua_GetImagePathByPid", "Lua_TaskKill", "Lua_Logout",
                        "Lua_CreateDirectory", "Lua_RegVarByCSIDL", "Lua_DeleteFile", "Lua_Exec",
                        "Lua_DelFileRecursive", "Lua_DelFileRecursiveEx", "Lua_RegDel", "Lua_CefRegister",
                        "Lua_RegQuery", "Lua_DeleteFileAfterReboot", "Lua_GetTempFileName",
                        "Lua_PathYetAnotherMakeUniqueName", "Lua_MoveFile", "Lua_ExpandEnv", "Lua_PathFileExists" }) do
    _G[name] = function(...)
        record(name, ...)
        local answer = answers[name]
        if answer ~= nil then
            return answer(...)
        end
    end
end
function fsredir:Disable() record("fsredir:Disable") end
function fsredir:Revert() record("fsredir:Revert") end
local helper_path = INSTALL .. "\\func_helper.dll"
local helper = {
    Get = function(_, name, kind)
        record("Get", name, kind)
        return function(link) record(name, link) end
    end,
    UnLoad = function() record("UnLoad") end,
}
GLibTab = setmetatable({}, { __index = function(_, key) record("GLibTab", key) return helper end })
local pin_verb_offered = PinVerbOffered

local function run(scenario)
    calls = {}
    answers = scenario
    global_install_path = INSTALL
    -- The install record, the shell-folder test and the folders' entries as the scenario has them (by default: a
    -- folder the install made, holding the payload, and the runtime in its place).
    pym_record.Read = function()
        if scenario.record == false then return nil, scenario.why end  -- false: none
        return scenario.record
    end
    pym_removal.IsShellFolder = function() return scenario.shell == true end
    pym_removal.Entries = function(folder) return (scenario.entries or {})[folder] or {} end
    PinVerbOffered = function(verb)
        record("PinVerbOffered", verb)
        return scenario.pins ~= false
    end
    assert(doUninstall() == true)
    return calls
end

local function expect(actual, expected, what)
    for i = 1, math.max(#actual, #expected) do
        if actual[i] ~= expected[i] then
            error(string.format("%s, call %d: got %s, want %s", what, i, tostring(actual[i]), tostring(expected[i])))
        end
    end
end

local quick = "%APPDATA%\\Microsoft\\Internet Explorer\\Quick Launch\\"
local none = function() return -1 end
local base = {
    Lua_IsWow64 = function() return false end,
    Lua_GetProcessId = none,
    Lua_ExpandEnv = function(text) return (text:gsub("%%TMP%%", TMP):gsub("%%APPDATA%%", APPDATA)) end,
    Lua_RegQuery = function(_, _, name) return name == "CefRegister" and 0 or "%APPDATA%\\Quorvex\\cef3_89.0.15" end,
    record = { created = true, files = { "VelaWallPaper.exe", "data\\skin.zip", "Uninstall.exe" } },
    entries = {
        [INSTALL] = { { name = "VelaWallPaper.exe" }, { name = "data", folder = true }, { name = "Uninstall.exe" },
                      { name = "Uninst.dar1" }, { name = "uninst.LST" } },
        [APPDATA .. "\\Quorvex"] = { { name = "cef3_89.0.15", folder = true } },
    },
}
local means = { "Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256", "Uninst.lst",
    "Uninstall.exe" }
local function means_calls()
    local list = {}
    for _, name in ipairs(means) do
        local path = INSTALL .. "\\" .. name
        for _, call in ipairs({ "GLibTab(Shlwapi)", "Get(PathIsDirectoryW, int)", "PathIsDirectoryW(" .. path .. ")",
                                "Lua_DelFileRecursiveEx(" .. path .. ", <function>, " .. INSTALL .. ")" }) do
            list[#list + 1] = call
        end
    end
    return list
end
local function registry_calls()
    return {
        "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, VELAWALLPAPERALONE_APP_ID)",
        "Lua_Logout(HKLM\\SOFTWARE\\VelaWallPaper)", "Lua_RegDel(HKLM, SOFTWARE\\VelaWallPaper)",
        "Lua_Logout(HKCU\\SOFTWARE\\VelaWallPaper)", "Lua_RegDel(HKCU, SOFTWARE\\VelaWallPaper)",
        "Lua_Logout(HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper)",
        "Lua_RegDel(HKLM, SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper)",
    }
end
local function append(list, more)
    for _, call in ipairs(more) do list[#list + 1] = call end
    return list
end
local function remove_folder_calls(folder)
    return { "GLibTab(kernel32)", "Get(RemoveDirectoryW, int)", "RemoveDirectoryW(" .. folder .. ")" }
end

-- Nothing runs; the runtime's mask is 0 afterwards, so the runtime goes. The folder's entries go one by one, the
-- means to uninstall (whatever the letter case of their names) and the uninstall entry last.
local plain = {
    "Lua_IsWow64()", "Lua_GetProcessId(VelaWallPaper.exe)", "Lua_Logout(Updates pid:-1)",
    "Lua_GetProcessId(VelaWallPaper.exe)", "Lua_Logout(pid:-1)",
    "Lua_GetProcessId(VelaUserCenter.exe)", "Lua_Logout(pid:-1)",
    "Lua_RegVarByCSIDL(DESKTOP, 16)",
    "Lua_DeleteFile(%DESKTOP%\\VelaWallPaper.lnk)", "Lua_DeleteFile(%DESKTOP%\\Vela壁纸.lnk)",
    "GLibTab(" .. helper_path .. ")", "Get(UnpinFromTaskbar, void)",
    "UnpinFromTaskbar(" .. quick .. "VelaWallPaper.lnk)", "UnpinFromTaskbar(" .. quick .. "Vela壁纸.lnk)",
    "UnLoad()",
    "PinVerbOffered(taskbarunpin)", "Lua_Exec(" .. quick .. "User Pinned\\TaskBar\\VelaWallPaper.lnk, taskbarunpin)",
    "PinVerbOffered(taskbarunpin)", "Lua_Exec(" .. quick .. "User Pinned\\TaskBar\\Vela壁纸.lnk, taskbarunpin)",
    "Lua_DeleteFile(" .. quick .. "VelaWallPaper.lnk)", "Lua_DeleteFile(" .. quick .. "Vela壁纸.lnk)",
    "Lua_RegVarByCSIDL(COMMPROGRAMS, 23)",
    "PinVerbOffered(startunpin)", "Lua_Exec(" .. quick .. "User Pinned\\StartMenu\\VelaWallPaper.lnk, startunpin)",
    "PinVerbOffered(startunpin)", "Lua_Exec(" .. quick .. "User Pinned\\StartMenu\\Vela壁纸.lnk, startunpin)",
    "Lua_DelFileRecursive(%COMMPROGRAMS%\\VelaWallPaper, <function>)",
    "Lua_DelFileRecursive(%COMMPROGRAMS%\\Vela壁纸, <function>)",
    "Lua_DeleteFile(%COMMPROGRAMS%\\Vela壁纸)",
    "Lua_DelFileRecursiveEx(" .. INSTALL .. "\\VelaWallPaper.exe, <function>, " .. INSTALL .. ")",
    "Lua_DelFileRecursiveEx(" .. INSTALL .. "\\data, <function>, " .. INSTALL .. ")",
    "Lua_ExpandEnv(%TMP%)",
    "Lua_CefRegister(false, SOFTWARE\\Quorvex, CefRegister, 8)",
    "Lua_RegQuery(HKCU, SOFTWARE\\Quorvex, CefRegister)", "Lua_Logout(CefRegister=0)",
    "Lua_Logout(CefRegisterValue:0)",
    "Lua_RegQuery(HKCU, SOFTWARE\\Quorvex, CefPath)", "Lua_Logout(%APPDATA%\\Quorvex\\cef3_89.0.15)",
    "Lua_ExpandEnv(%APPDATA%\\Quorvex\\cef3_89.0.15)", "Lua_ExpandEnv(%APPDATA%)",
    "Lua_ExpandEnv(%APPDATA%)", "Lua_DelFileRecursive(" .. RUNTIME .. ", " .. APPDATA .. ")",
    "Lua_PathFileExists(" .. RUNTIME .. ")",
    "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, CefPath)",
}
append(append(append(plain, means_calls()), remove_folder_calls(INSTALL)), registry_calls())
expect(run(base), plain, "plain uninstall")

-- Where the shell offers no pin verb, the pinned links are not handed to it (it would start the program): the
-- same steps without those calls.
local without_pins = {}
for _, call in ipairs(plain) do
    if not call:find("^Lua_Exec%(") then without_pins[#without_pins + 1] = call end
end
local function scenario_without_pins()
    local s = { pins = false }
    for k, v in pairs(base) do s[k] = v end
    return s
end
expect(run(scenario_without_pins()), without_pins, "uninstall where no pin verb is offered")

-- The rule: Windows 10 and later offer none; before that, a verb is offered where its shell handler is registered.
local pin_handlers = { "{90AA3A4E-1CBA-4233-B8BB-535773D48449}", "{a2a9545d-a0c2-42b4-9708-a0b2badd77c8}",
    "{470C0EBD-5D73-4d58-9CED-E91E22E23282}" }
for _, case in ipairs({
    { 6, pin_handlers, { taskbarunpin = true, startunpin = true, Startpin = true, open = false } },
    { 6, { pin_handlers[1], pin_handlers[3] }, { taskbarunpin = true, startunpin = true } },
    { 6, { pin_handlers[2] }, { taskbarunpin = false, startunpin = true } },
    { 6, {}, { taskbarunpin = false, startunpin = false } },
    { 10, pin_handlers, { taskbarunpin = false, startunpin = false, taskbarpin = false } },
}) do
    local registered = {}
    for _, clsid in ipairs(case[2]) do registered["CLSID\\" .. clsid .. "\\InprocServer32"] = true end
    answers = { Lua_RegQuery = function(root, key, value)
        return root == "HKCR" and value == "" and registered[key] and "shell32.dll" or nil
    end }
    local real_version = Lua_GetOSVersion
    Lua_GetOSVersion = function() return case[1] end
    for verb, offered in pairs(case[3]) do
        expect({ pin_verb_offered(verb) }, { offered }, string.format("%s on version %d with %d handlers", verb,
            case[1], #case[2]))
    end
    Lua_GetOSVersion = real_version
end

-- A program of the product that survives every end is ended five times, then the steps go on; one that does not
-- run from a drive path is left alone.
local function scenario(overrides)
    local s = {}
    for k, v in pairs(base) do s[k] = v end
    for k, v in pairs(overrides) do s[k] = v end
    return s
end
local function count(list, prefix)
    local n = 0
    for _, call in ipairs(list) do
        if call:sub(1, #prefix) == prefix then n = n + 1 end
    end
    return n
end
for _, case in ipairs({ { "C:\\Vela\\VelaUserCenter.exe", 5 }, { "\\Device\\x", 0 }, { nil, 0 } }) do
    local list = run(scenario({
        Lua_GetProcessId = function(name) return name == "VelaUserCenter.exe" and 4242 or -1 end,
        Lua_GetImagePathByPid = function() return case[1] end,
    }))
    expect({ count(list, "Lua_TaskKill(4242, nil)") }, { case[2] }, "ends of " .. tostring(case[1]))
    expect({ count(list, "Lua_RegDel(") }, { 5 }, "the steps go on")
end

-- A folder is left for the restart only when something of it is still there after its removal was tried.
for _, case in ipairs({ { false, 0 }, { true, 1 } }) do
    local list = run(scenario({ Lua_PathFileExists = function(path) return case[1] and path == RUNTIME end }))
    expect({ count(list, "Lua_DeleteFileAfterReboot(") }, { case[2] }, "runtime kept: " .. tostring(case[1]))
    expect({ count(list, "Lua_DeleteFileAfterReboot(" .. RUNTIME .. ")") }, { case[2] }, "the runtime's folder")
end

-- A file that cannot be deleted is moved to a unique name in the move-aside folder and deleted at the restart;
-- when even the move fails, it and its folders below the install folder are scheduled, innermost first.
local held = INSTALL .. "\\data\\skin\\held.zip"
for _, case in ipairs({
    { true, { "Lua_DeleteFileAfterReboot(" .. TMP .. "\\JsZ1.tmp (2))" } },
    { false, { "Lua_DeleteFileAfterReboot(" .. held .. ")", "Lua_DeleteFileAfterReboot(" .. INSTALL .. "\\data\\skin)",
               "Lua_DeleteFileAfterReboot(" .. INSTALL .. "\\data)" } },
}) do
    local list = run(scenario({
        Lua_DelFileRecursiveEx = function(path, on_failed) on_failed(held, 32) end,
        Lua_GetTempFileName = function(folder, prefix) return folder .. "\\" .. prefix:sub(1, 3) .. "1.tmp" end,
        Lua_PathYetAnotherMakeUniqueName = function(path) return path .. " (2)" end,
        Lua_MoveFile = function() return case[1] end,
    }))
    local from
    for i, call in ipairs(list) do
        if call:find("^Lua_DelFileRecursiveEx") then from = i end
    end
    local expected = {
        "Lua_DelFileRecursiveEx(" .. INSTALL .. "\\Uninstall.exe, <function>, " .. INSTALL .. ")",
        "Lua_Logout(" .. held .. "  delete file failed:32)",
        "Lua_GetTempFileName(" .. TMP .. ", JsZip)", "Lua_DeleteFileAfterReboot(" .. TMP .. "\\JsZ1.tmp)",
        "Lua_PathYetAnotherMakeUniqueName(" .. TMP .. "\\JsZ1.tmp)",
        "Lua_Logout(" .. TMP .. "\\JsZ1.tmp (2))",
        "Lua_MoveFile(" .. held .. ", " .. TMP .. "\\JsZ1.tmp (2))",
    }
    for _, call in ipairs(case[2]) do expected[#expected + 1] = call end
    expected[#expected + 1] = "GLibTab(kernel32)"
    expect({ table.unpack(list, from, from + #expected - 1) }, expected, "failed delete, move " .. tostring(case[1]))
end
-- A folder the install did not make, a shell folder, or no readable record: only the product's files go (the
-- listed ones, else those it is known to put there), then the folders below the install folder that they (or the
-- install, for the logs) leave empty, deepest first; the means to uninstall and the entry last; what stays is logged. Only a folder without a
-- record goes itself, when it is left empty.
local listed = { created = false, files = { "VelaWallPaper.exe", "data\\skin\\a.zip", "Uninstall.exe", "data\\b.zip" } }
local known = { "VelaWallPaper.exe", "VelaWallPaper64.exe", "func_helper.dll", "rederi.dll", "udp_qn.dll" }
for index, case in ipairs({
    { record = listed, files = { "VelaWallPaper.exe", "data\\skin\\a.zip", "data\\b.zip" },
      folders = { "data\\skin", "data" } },
    { record = { created = true, files = { "VelaWallPaper.exe" } }, shell = true, files = { "VelaWallPaper.exe" } },
    { why = "unreadable", files = known },
    { why = "missing", files = known },
}) do
    local list = run(scenario({ record = case.record or false, why = case.why, shell = case.shell,
                                entries = { [INSTALL] = { { name = "letter.txt" }, { name = "photos", folder = true } } } }))
    local from, tail
    for i, call in ipairs(list) do
        if call == "Lua_DeleteFile(%COMMPROGRAMS%\\Vela壁纸)" then from = i + 1 end
        if call == "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, CefPath)" then tail = i + 1 end
    end
    local expected = case.why and { "Lua_Logout(install record " .. case.why .. ": only the product's own files are removed)" } or {}
    for _, file in ipairs(case.files) do
        local path = INSTALL .. "\\" .. file
        append(expected, { "GLibTab(Shlwapi)", "Get(PathIsDirectoryW, int)", "PathIsDirectoryW(" .. path .. ")",
                           "Lua_DelFileRecursiveEx(" .. path .. ", <function>, " .. INSTALL .. ")" })
    end
    local folders = append({ "log", "VozErireri\\log", "VozErireri" }, case.folders or {})
    table.sort(folders, function(a, b) return #a > #b end)
    for _, folder in ipairs(folders) do append(expected, remove_folder_calls(INSTALL .. "\\" .. folder)) end
    expected[#expected + 1] = "Lua_ExpandEnv(%TMP%)"
    expect({ table.unpack(list, from, from + #expected - 1) }, expected, "product files only, case " .. index)

    local last = means_calls()
    if case.why then append(last, remove_folder_calls(INSTALL)) end
    append(last, { "Lua_Logout(kept: " .. INSTALL .. "\\letter.txt)", "Lua_Logout(kept: " .. INSTALL .. "\\photos\\)" })
    expect({ table.unpack(list, tail) }, append(last, registry_calls()), "means last, case " .. index)
end

-- The runtime folder goes only when the stored value names the folder the install puts there: any version's name,
-- separators and letter case aside, and no link.
for _, case in ipairs({
    { "%APPDATA%\\Quorvex\\cef3_89.0.15", RUNTIME },
    { APPDATA .. "/quorvex//cef3_89.0.15\\", RUNTIME },
    { "%APPDATA%\\Quorvex\\CEF3_90.1.2", APPDATA .. "\\Quorvex\\CEF3_90.1.2", "CEF3_90.1.2" },
    { "C:\\Data\\Projects" },
    { "%APPDATA%\\Quorvex" },
    { "%APPDATA%" },
    { "%APPDATA%\\Quorvex\\cef3_89.0.15\\.." },
    { "%APPDATA%\\Quorvex\\..\\Quorvex\\cef3_89.0.15" },
    { "%APPDATA%\\Other\\cef3_89.0.15" },
    { "%APPDATA%\\Quorvex\\Documents" },
    { "%APPDATA%\\Quorvex\\cef3_89." },
    { "%APPDATA%\\Quorvex\\cef3_89.0.15", nil, "cef3_89.0.15", true },   -- a link of that name
    { "%APPDATA%\\Quorvex\\cef3_89.0.16" },                               -- no such folder
}) do
    local entries = { [APPDATA .. "\\Quorvex"] = { { name = case[3] or "cef3_89.0.15", folder = true, link = case[4] } } }
    local list = run(scenario({ entries = entries, Lua_RegQuery = function(_, _, name)
        return name == "CefRegister" and 0 or case[1]
    end }))
    local removed = {}
    for _, call in ipairs(list) do
        local path, within = call:match("^Lua_DelFileRecursive%(([^,]-),? ?([^,]*)%)$")
        if path and not path:find("%COMMPROGRAMS%", 1, true) then
            removed[#removed + 1] = path
            expect({ within }, { APPDATA }, "reached from the application data, " .. case[1])
        end
    end
    expect(removed, { case[2] }, "runtime folder of " .. case[1])
    expect({ count(list, "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, CefPath)") }, { 1 }, "the value goes, " .. case[1])
end

print("uninstall steps test passed")
