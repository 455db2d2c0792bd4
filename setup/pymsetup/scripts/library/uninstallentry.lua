-- The uninstall entry the system's list of programs shows: written at install, read back and removed at uninstall,
-- below the scope's registry root (runs after scope.lua).
assert(pym_scope ~= nil, "uninstallentry.lua runs after scope.lua")

pym_entry = {}

-- The entry's key for an edition's id: SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<id>.
function pym_entry.Key(id)
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" .. id
end

-- Writes the entry `key` (a key from pym_entry.Key) from `info`: name, version, publisher, folder (the install
-- folder, holding Uninstall.exe), icon (a path; default the folder's Uninstall.exe), size (bytes). False when a
-- value cannot be written.
function pym_entry.Write(key, info)
    local root = pym_scope.RegistryRoot()
    local uninstaller = info.folder .. "\\Uninstall.exe"
    local values = {
        { "DisplayName", "REG_SZ", info.name },
        { "DisplayVersion", "REG_SZ", info.version or "" },
        { "Publisher", "REG_SZ", info.publisher or "" },
        { "UninstallString", "REG_SZ", "\"" .. uninstaller .. "\"" },
        { "InstallLocation", "REG_SZ", info.folder },
        { "DisplayIcon", "REG_SZ", info.icon or uninstaller },
        { "EstimatedSize", "REG_DWORD", (info.size or 0) / 1024 },  -- the system's list shows kilobytes
        { "NoModify", "REG_DWORD", 1 },
        { "NoRepair", "REG_DWORD", 1 },
        { "InstallDate", "REG_SZ", os.date("%Y%m%d") },
    }
    local written = true
    for _, value in ipairs(values) do
        written = Lua_RegAdd(root, key, value[1], value[2], value[3], true) and written
    end
    return written
end

-- The entry's install folder as stored (a text, perhaps empty); nil when there is no entry or value.
function pym_entry.InstallLocation(key)
    return Lua_RegQuery(pym_scope.RegistryRoot(), key, "InstallLocation")
end

-- Deletes the entry (logged as ROOT\key).
function pym_entry.Remove(key)
    local root = pym_scope.RegistryRoot()
    Lua_Logout(root .. "\\" .. key)
    return Lua_RegDel(root, key)
end
