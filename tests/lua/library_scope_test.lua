-- The script library's per-scope places (machine, user, and nil as machine), the uninstall entry written, read
-- back and removed below the scope's root, and shortcuts made and removed with their emptied Start-menu folder.
-- Arguments: the library's files, in their order.
for _, file in ipairs(arg) do dofile(file) end
local support = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local eq = support.eq

local function special(csidl)
    assert(Lua_RegVarByCSIDL("PYM_TEST_FOLDER", csidl), "special folder " .. csidl)
    return Lua_ExpandEnv("%PYM_TEST_FOLDER%")
end

local program_files = Lua_ExpandEnv(Lua_IsWow64() and "%ProgramFiles(x86)%" or "%ProgramFiles%")
for _, case in ipairs({
    { nil, "machine", "HKLM", program_files .. "\\Acme\\Notes", 23, 25 },
    { "machine", "machine", "HKLM", program_files .. "\\Acme\\Notes", 23, 25 },
    { "user", "user", "HKCU", special(28) .. "\\Programs\\Acme\\Notes", 2, 16 },
    { "other", "machine", "HKLM", program_files .. "\\Acme\\Notes", 23, 25 },
}) do
    global_install_scope = case[1]
    local what = "scope " .. tostring(case[1])
    eq(pym_scope.Name(), case[2], what)
    eq(pym_scope.RegistryRoot(), case[3], what .. ": root")
    eq(pym_scope.DefaultFolder("Acme\\Notes"), case[4], what .. ": default folder")
    local folders = pym_scope.ShortcutFolders()
    eq(folders.start_menu, special(case[5]), what .. ": Start menu")
    eq(folders.desktop, special(case[6]), what .. ": desktop")
    local links = pym_shortcuts.Paths("Acme Notes", "Acme")
    eq(links.desktop, special(case[6]) .. "\\Acme Notes.lnk", what .. ": desktop link")
    eq(links.start_menu_folder, special(case[5]) .. "\\Acme", what .. ": Start-menu folder")
    eq(links.start_menu, special(case[5]) .. "\\Acme\\Acme Notes.lnk", what .. ": Start-menu link")
end

-- The entry below each scope's root: every value users expect, read back, removed; the other root untouched.
local key = pym_entry.Key("PymLibraryScopeTest")
eq(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PymLibraryScopeTest", "the entry's key")
for _, case in ipairs({ { "user", "HKCU", "HKLM" }, { "machine", "HKLM", "HKCU" } }) do
    global_install_scope = case[1]
    Lua_RegDel("HKCU", key)
    Lua_RegDel("HKLM", key)
    eq(pym_entry.InstallLocation(key), nil, case[1] .. ": no entry yet")
    assert(pym_entry.Write(key, { name = "Acme Notes", version = "1.2.0.0", publisher = "Acme Ltd.",
        folder = "C:\\Apps\\Acme", size = 3 * 1024 * 1024 }))
    for name, value in pairs({
        DisplayName = "Acme Notes", DisplayVersion = "1.2.0.0", Publisher = "Acme Ltd.",
        UninstallString = "\"C:\\Apps\\Acme\\Uninstall.exe\"", InstallLocation = "C:\\Apps\\Acme",
        DisplayIcon = "C:\\Apps\\Acme\\Uninstall.exe", EstimatedSize = 3072, NoModify = 1, NoRepair = 1,
        InstallDate = os.date("%Y%m%d"),
    }) do
        eq(Lua_RegQuery(case[2], key, name), value, case[1] .. ": " .. name)
    end
    eq(Lua_RegQuery(case[3], key, "DisplayName"), nil, case[1] .. ": nothing below the other root")
    eq(pym_entry.InstallLocation(key), "C:\\Apps\\Acme", case[1] .. ": the folder read back")
    assert(pym_entry.Remove(key))
    eq(pym_entry.InstallLocation(key), nil, case[1] .. ": the entry gone")
end

-- Shortcuts in the user's places: made with their folder, removed with it once it is empty, a folder that holds
-- something else kept.
global_install_scope = "user"
local target = Lua_ExpandEnv("%TEMP%") .. "\\pym_scope_target.txt"
support.write(target, "target")
local links = pym_shortcuts.Paths("Pym Scope Test")
for _, keep_other in ipairs({ false, true }) do
    assert(pym_shortcuts.Create(target, links.desktop), "desktop link")
    assert(pym_shortcuts.Create(target, links.start_menu, "/x", "a test"), "Start-menu link")
    assert(Lua_PathFileExists(links.desktop) and Lua_PathFileExists(links.start_menu), "both links made")
    local other = links.start_menu_folder .. "\\other.txt"
    if keep_other then
        support.write(other, "the user's")
    end
    assert(pym_shortcuts.Remove(links.desktop))
    assert(pym_shortcuts.Remove(links.start_menu, links.start_menu_folder))
    eq(Lua_PathFileExists(links.desktop), false, "the desktop link gone")
    eq(Lua_PathFileExists(links.start_menu), false, "the Start-menu link gone")
    eq(Lua_PathFileExists(links.start_menu_folder), keep_other, "the Start-menu folder kept: " .. tostring(keep_other))
    os.remove(other)
    pym_shortcuts.Remove(nil, links.start_menu_folder)
end
eq(Lua_PathFileExists(links.start_menu_folder), false, "the emptied folder removed")
eq(pym_shortcuts.Create(target, nil), false, "no place, no link")
os.remove(target)
global_install_scope = nil
print("library scope test passed")
