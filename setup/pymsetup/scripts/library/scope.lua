-- The install scope's places (global_install_scope "machine" or "user"; nil counts as "machine"): registry root,
-- default folder, shortcut folders.

pym_scope = {}

-- Per scope: the registry root, the Start menu's and the desktop's CSIDL.
local places = {
    machine = { root = "HKLM", start_menu = 23, desktop = 25 },  -- the common Start menu and desktop
    user = { root = "HKCU", start_menu = 2, desktop = 16 },
}

function pym_scope.Name()
    return global_install_scope == "user" and "user" or "machine"
end

function pym_scope.RegistryRoot()
    return places[pym_scope.Name()].root
end

-- A special folder as a path; nil when the system has none.
local function special_folder(csidl)
    local variable = "PYM_SCOPE_FOLDER_" .. csidl
    if not Lua_RegVarByCSIDL(variable, csidl) then
        return nil
    end
    return Lua_ExpandEnv("%" .. variable .. "%")
end

-- The folder an install goes to unless the user chose another: `folder` (names joined by "\") below the 32-bit
-- Program Files, or below the user's %LOCALAPPDATA%\Programs.
function pym_scope.DefaultFolder(folder)
    if pym_scope.Name() == "user" then
        return (special_folder(28) or Lua_ExpandEnv("%LOCALAPPDATA%")) .. "\\Programs\\" .. folder
    end
    if Lua_IsWow64() then
        return Lua_ExpandEnv("%ProgramFiles(x86)%\\" .. folder)
    end
    return Lua_ExpandEnv("%ProgramFiles%\\" .. folder)
end

-- The Start menu's programs folder and the desktop of the scope, as { start_menu = path, desktop = path }.
function pym_scope.ShortcutFolders()
    local scope = places[pym_scope.Name()]
    return { start_menu = special_folder(scope.start_menu), desktop = special_folder(scope.desktop) }
end
