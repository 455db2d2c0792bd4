-- Shortcuts of an install: a desktop link and a link in a Start-menu folder of the scope's own (runs after
-- scope.lua), and their removal with that folder when it is left empty.
assert(pym_scope ~= nil, "shortcuts.lua runs after scope.lua")

pym_shortcuts = {}

-- Where the links of `name` go: { desktop = "<desktop>\<name>.lnk", start_menu = "<programs>\<menu_folder>\<name>.lnk",
-- start_menu_folder = "<programs>\<menu_folder>" } (`menu_folder` default `name`); a place the system lacks is nil.
function pym_shortcuts.Paths(name, menu_folder)
    local folders = pym_scope.ShortcutFolders()
    local paths = {}
    if folders.desktop ~= nil then
        paths.desktop = folders.desktop .. "\\" .. name .. ".lnk"
    end
    if folders.start_menu ~= nil then
        paths.start_menu_folder = folders.start_menu .. "\\" .. (menu_folder or name)
        paths.start_menu = paths.start_menu_folder .. "\\" .. name .. ".lnk"
    end
    return paths
end

-- A shell link at `link` (its folder made) to `target`, with `arguments` and `description` (both may be nil).
function pym_shortcuts.Create(target, link, arguments, description)
    if link == nil then
        return false
    end
    local made = Lua_CreateShortcut(target, link, arguments or "", description or "")
    Lua_Logout((made and "shortcut " or "shortcut not made: ") .. link)
    return made
end

-- Deletes the link (nil: none); then, when `folder` is given (the link's own Start-menu folder), that folder if it
-- is empty. True when the link is gone.
function pym_shortcuts.Remove(link, folder)
    local gone = link == nil or Lua_DeleteFileEx(link)
    if folder ~= nil then
        GLibTab.kernel32:Get("RemoveDirectoryW", "int")(WString.New(nil, folder))
    end
    return gone
end
