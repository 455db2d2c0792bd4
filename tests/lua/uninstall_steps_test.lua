-- The uninstall steps as the natives see them: every call of doUninstall in order with its exact arguments, the
-- bound on ending a process that survives, and what happens to a file that cannot be deleted.
-- Arguments: the e2e settings file, the script source.
dofile(arg[1])
dofile(arg[2])

local INSTALL = "C:\\Program Files (x86)\\Quorvex\\VelaWallPaper"
local TMP = Lua_ExpandEnv("%TMP%")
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
                        "Lua_PathYetAnotherMakeUniqueName", "Lua_MoveFile", "Lua_ExpandEnv" }) do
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

local function run(scenario)
    calls = {}
    answers = scenario
    global_install_path = INSTALL
    -- The install record and the shell-folder test as the scenario has them (by default: a folder the install made).
    ReadInstallRecord = function() return scenario.record end
    IsShellFolder = function() return scenario.shell == true end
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
    Lua_ExpandEnv = function() return TMP end,
    Lua_RegQuery = function(_, _, name) return name == "CefRegister" and 0 or "C:\\runtime" end,
}

-- Nothing runs; the runtime's mask is 0 afterwards, so the runtime goes.
expect(run(base), {
    "Lua_IsWow64()", "Lua_GetProcessId(VelaWallPaper.exe)", "Lua_Logout(Updates pid:-1)",
    "Lua_GetProcessId(VelaWallPaper.exe)", "Lua_Logout(pid:-1)",
    "Lua_GetProcessId(VelaUserCenter.exe)", "Lua_Logout(pid:-1)",
    "fsredir:Disable()",
    "Lua_RegVarByCSIDL(DESKTOP, 16)",
    "Lua_DeleteFile(%DESKTOP%\\VelaWallPaper.lnk)", "Lua_DeleteFile(%DESKTOP%\\Vela壁纸.lnk)",
    "GLibTab(" .. helper_path .. ")", "Get(UnpinFromTaskbar, void)",
    "UnpinFromTaskbar(" .. quick .. "VelaWallPaper.lnk)", "UnpinFromTaskbar(" .. quick .. "Vela壁纸.lnk)",
    "UnLoad()",
    "Lua_Exec(" .. quick .. "User Pinned\\TaskBar\\VelaWallPaper.lnk, taskbarunpin)",
    "Lua_Exec(" .. quick .. "User Pinned\\TaskBar\\Vela壁纸.lnk, taskbarunpin)",
    "Lua_DeleteFile(" .. quick .. "VelaWallPaper.lnk)", "Lua_DeleteFile(" .. quick .. "Vela壁纸.lnk)",
    "Lua_RegVarByCSIDL(COMMPROGRAMS, 23)",
    "Lua_Exec(" .. quick .. "User Pinned\\StartMenu\\VelaWallPaper.lnk, startunpin)",
    "Lua_Exec(" .. quick .. "User Pinned\\StartMenu\\Vela壁纸.lnk, startunpin)",
    "Lua_DelFileRecursive(%COMMPROGRAMS%\\VelaWallPaper, <function>)",
    "Lua_DelFileRecursive(%COMMPROGRAMS%\\Vela壁纸, <function>)",
    "Lua_DeleteFile(%COMMPROGRAMS%\\Vela壁纸)",
    "fsredir:Revert()",
    "Lua_Logout(HKLM\\SOFTWARE\\VelaWallPaper)", "Lua_RegDel(HKLM, SOFTWARE\\VelaWallPaper)",
    "Lua_Logout(HKCU\\SOFTWARE\\VelaWallPaper)", "Lua_RegDel(HKCU, SOFTWARE\\VelaWallPaper)",
    "Lua_Logout(HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper)",
    "Lua_RegDel(HKLM, SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper)",
    "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, VELAWALLPAPERALONE_APP_ID)",
    "Lua_DelFileRecursiveEx(" .. INSTALL .. ", <function>)",
    "Lua_ExpandEnv(%TMP%)",
    "Lua_CefRegister(false, SOFTWARE\\Quorvex, CefRegister, 8)",
    "Lua_RegQuery(HKCU, SOFTWARE\\Quorvex, CefRegister)", "Lua_Logout(CefRegister=0)",
    "Lua_Logout(CefRegisterValue:0)",
    "Lua_RegQuery(HKCU, SOFTWARE\\Quorvex, CefPath)", "Lua_Logout(C:\\runtime)",
    "Lua_DelFileRecursive(C:\\runtime)", "Lua_DeleteFileAfterReboot(C:\\runtime)",
    "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, CefPath)",
}, "plain uninstall")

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
        "Lua_DelFileRecursiveEx(" .. INSTALL .. ", <function>)",
        "Lua_Logout(" .. held .. "  delete file failed:32)",
        "Lua_GetTempFileName(" .. TMP .. ", JsZip)", "Lua_DeleteFileAfterReboot(" .. TMP .. "\\JsZ1.tmp)",
        "Lua_PathYetAnotherMakeUniqueName(" .. TMP .. "\\JsZ1.tmp)",
        "Lua_Logout(" .. TMP .. "\\JsZ1.tmp (2))",
        "Lua_MoveFile(" .. held .. ", " .. TMP .. "\\JsZ1.tmp (2))",
    }
    for _, call in ipairs(case[2]) do expected[#expected + 1] = call end
    expected[#expected + 1] = "Lua_ExpandEnv(%TMP%)"
    expect({ table.unpack(list, from, from + #expected - 1) }, expected, "failed delete, move " .. tostring(case[1]))
end
-- A folder the install did not make, or a shell folder: only the product's files go, then the folders below the
-- install folder that they leave empty, deepest first.
for index, case in ipairs({
    { { created = false, files = { "VelaWallPaper.exe", "data\\skin\\a.zip", "data\\b.zip" } }, false },
    { { created = true, files = { "VelaWallPaper.exe" } }, true },
    { nil, true },
}) do
    local list = run(scenario({ record = case[1], shell = case[2] }))
    local from
    for i, call in ipairs(list) do
        if call == "Lua_RegDel(HKCU, SOFTWARE\\Quorvex, VELAWALLPAPERALONE_APP_ID)" then from = i + 1 end
    end
    local expected = { "GLibTab(Shlwapi)", "Get(PathIsDirectoryW, int)" }
    local names = { "Uninstall.exe", "Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256",
        "Uninst.lst" }
    for _, file in ipairs(case[1] and case[1].files or {}) do names[#names + 1] = file end
    for _, name in ipairs(names) do
        expected[#expected + 1] = "PathIsDirectoryW(" .. INSTALL .. "\\" .. name .. ")"
        expected[#expected + 1] = "Lua_DelFileRecursiveEx(" .. INSTALL .. "\\" .. name .. ", <function>)"
    end
    if case[1] and #case[1].files > 1 then
        for _, folder in ipairs({ "data\\skin", "data" }) do
            expected[#expected + 1] = "GLibTab(kernel32)"
            expected[#expected + 1] = "Get(RemoveDirectoryW, int)"
            expected[#expected + 1] = "RemoveDirectoryW(" .. INSTALL .. "\\" .. folder .. ")"
        end
    end
    expected[#expected + 1] = "Lua_ExpandEnv(%TMP%)"
    expect({ table.unpack(list, from, from + #expected - 1) }, expected, "product files only, case " .. index)
end

print("uninstall steps test passed")
