-- Removal of an install: only what its record lists (or the whole folder it made), only below the install folder
-- and never through a link, the means to uninstall last; shell folders are never removed as a whole.
-- Runs after record.lua.
assert(pym_record ~= nil, "removal.lua runs after record.lua")

pym_removal = {}

-- What a second run needs to finish an interrupted uninstall: the uninstaller, its scripts and their digests and
-- the record. They go after everything else.
pym_removal.MEANS = { "Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256",
    pym_record.NAME, "Uninstall.exe" }

local INVALID_HANDLE_VALUE = -1

-- The names of the entries of a folder (no "." and ".."), as { name = ..., folder = boolean, link = boolean }.
function pym_removal.Entries(folder)
    local entries = {}
    local found = RawBuffer.New(592)  -- WIN32_FIND_DATAW: attributes at 0, the name at 44
    local find = GLibTab.kernel32:Get("FindFirstFileW", "int")(WString.New(nil, folder .. "\\*"), found)
    if find == nil or find == INVALID_HANDLE_VALUE then
        return entries
    end
    repeat
        local name = found:OffsetGetAsWString(44)
        if name ~= "." and name ~= ".." then
            local attributes = found:OffsetGetAsUInt32(0)
            entries[#entries + 1] = { name = name, folder = math.floor(attributes / 0x10) % 2 == 1,
                link = math.floor(attributes / 0x400) % 2 == 1 }
        end
    until GLibTab.kernel32:Get("FindNextFileW", "int")(find, found) == 0
    GLibTab.kernel32:Get("FindClose", "int")(find)
    return entries
end

-- A path as folders are compared: "\" between names, no trailing separator, lower case.
function pym_removal.FolderKey(path)
    return string.lower((string.gsub(string.gsub(path, "/", "\\"), "\\+$", "")))
end

-- Shell and system folders that are never removed as a whole, nor any folder that holds one of them.
local shell_folder_texts = {
    "%SystemDrive%", "%SystemRoot%", "%windir%", "%SystemRoot%\\System32", "%SystemRoot%\\SysWOW64",
    "%ProgramFiles%", "%ProgramFiles(x86)%", "%ProgramW6432%", "%CommonProgramFiles%", "%CommonProgramFiles(x86)%",
    "%CommonProgramW6432%", "%ProgramData%", "%ALLUSERSPROFILE%", "%PUBLIC%", "%USERPROFILE%", "%APPDATA%",
    "%LOCALAPPDATA%", "%TEMP%", "%TMP%",
}
-- Known folders without an environment name: desktop, documents, music, videos, start menu and programs (user
-- and common), favorites, pictures, common documents and the user profile's downloads.
local shell_folder_csidls = { 16, 5, 13, 14, 11, 2, 7, 6, 39, 25, 23, 22, 24, 46 }

local function shell_folders()
    local folders = {}
    for _, text in ipairs(shell_folder_texts) do
        folders[#folders + 1] = Lua_ExpandEnv(text)
    end
    for _, csidl in ipairs(shell_folder_csidls) do
        local name = "PYM_SHELL_FOLDER_" .. csidl
        if Lua_RegVarByCSIDL(name, csidl) then
            folders[#folders + 1] = Lua_ExpandEnv("%" .. name .. "%")
        end
    end
    folders[#folders + 1] = Lua_ExpandEnv("%USERPROFILE%") .. "\\Downloads"
    return folders
end

-- A drive root, a share root, a shell or system folder, or a folder above one of them.
function pym_removal.IsShellFolder(path)
    local key = pym_removal.FolderKey(path)
    if key == "" or string.match(key, "^%a:$") or string.match(key, "^\\\\[^\\]+\\[^\\]+$") then
        return true
    end
    for _, folder in ipairs(shell_folders()) do
        local known = pym_removal.FolderKey(folder)
        if known ~= "" and not string.find(known, "%", 1, true) and
            (known == key or string.sub(known, 1, string.len(key) + 1) == key .. "\\") then
            return true
        end
    end
    return false
end

-- Whether a folder holds an install: the uninstall scripts every install puts beside the uninstaller.
function pym_removal.IsInstall(folder)
    return Lua_PathFileExists(folder .. "\\Uninst.dar0") and Lua_PathFileExists(folder .. "\\Uninst.dar1")
end

function pym_removal.IsMeans(name)
    for _, means in ipairs(pym_removal.MEANS) do
        if string.lower(means) == string.lower(name) then
            return true
        end
    end
    return false
end

-- The path without its last component; the drive root when it has no folder part.
function pym_removal.Parent(path)
    return string.match(path, "^(%a:\\.+)\\[^\\]*$") or string.sub(path, 1, 3)
end

-- A free name in `folder` for a file that must be moved out of the way. The temp-name call creates an empty file to
-- reserve its name; that placeholder goes at the next restart, with the file moved to the name derived from it.
function pym_removal.MoveAsideName(folder)
    local reserved = Lua_GetTempFileName(folder, "JsZip")
    if reserved ~= nil and reserved ~= "" then
        Lua_DeleteFileAfterReboot(reserved)
    end
    return Lua_PathYetAnotherMakeUniqueName(reserved)
end

-- A file below `install_folder` that could not be deleted (Win32 error `error_code`): moved to a free name in
-- `aside_folder` (nil: none) and deleted at the next restart; held so that it cannot even be moved, it and its
-- folders below the install folder go at the next restart, in this order, before the install folder itself.
function pym_removal.MoveAside(path, error_code, aside_folder, install_folder)
    Lua_Logout(path .. string.format("  delete file failed:%d", error_code))
    if aside_folder ~= nil then
        local new_name = pym_removal.MoveAsideName(aside_folder)
        Lua_Logout(new_name)
        if Lua_MoveFile(path, new_name) then
            Lua_DeleteFileAfterReboot(new_name)
            return
        end
    end
    Lua_DeleteFileAfterReboot(path)
    local folder = pym_removal.Parent(path)
    while string.len(folder) > string.len(install_folder) do
        Lua_DeleteFileAfterReboot(folder)
        folder = pym_removal.Parent(folder)
    end
end

function pym_removal.RemoveEmptyFolder(path)
    GLibTab.kernel32:Get("RemoveDirectoryW", "int")(WString.New(nil, path))
end

-- One file below `folder` (`file` relative to it), never through a link; a folder of that name is not the
-- install's file. `on_failed(path, error)` gets each file that could not be deleted.
function pym_removal.RemoveFile(folder, file, on_failed)
    local path = folder .. "\\" .. file
    local is_folder = GLibTab.Shlwapi:Get("PathIsDirectoryW", "int")
    if (is_folder(WString.New(nil, path)) or 0) == 0 then
        Lua_DelFileRecursiveEx(path, on_failed, folder)
    end
end

-- The listed files (but the means to uninstall), then the folders below `folder` they leave empty, and the
-- `extra_folders` an install may leave empty, deepest first.
function pym_removal.RemoveListed(folder, files, extra_folders, on_failed)
    local folders, seen = {}, {}
    for _, file in ipairs(files) do
        if not pym_removal.IsMeans(file) then
            pym_removal.RemoveFile(folder, file, on_failed)
        end
        local parent = string.match(file, "^(.+)\\[^\\]+$")
        while parent ~= nil and not seen[parent] do
            seen[parent] = true
            folders[#folders + 1] = parent
            parent = string.match(parent, "^(.+)\\[^\\]+$")
        end
    end
    for _, extra in ipairs(extra_folders or {}) do
        if not seen[extra] then
            folders[#folders + 1] = extra
        end
    end
    table.sort(folders, function(a, b) return string.len(a) > string.len(b) end)
    for _, below in ipairs(folders) do
        pym_removal.RemoveEmptyFolder(folder .. "\\" .. below)
    end
end

-- Everything in `folder` but the means to uninstall, entry by entry below the folder (links as links).
function pym_removal.RemoveContents(folder, on_failed)
    for _, entry in ipairs(pym_removal.Entries(folder)) do
        if not pym_removal.IsMeans(entry.name) then
            Lua_DelFileRecursiveEx(folder .. "\\" .. entry.name, on_failed, folder)
        end
    end
end

-- What stays of a folder that is not removed as a whole, in the log (at most 100 entries named).
function pym_removal.LogWhatStays(folder)
    local entries = pym_removal.Entries(folder)
    for index, entry in ipairs(entries) do
        if index > 100 then
            Lua_Logout(string.format("kept: %d more entries", #entries - 100))
            break
        end
        Lua_Logout("kept: " .. folder .. "\\" .. entry.name .. (entry.folder and "\\" or ""))
    end
end

-- The first part of an uninstall: the install's files in `folder` but the means to uninstall. The recorded files
-- (without a readable record, `options.known_files`: the files the edition is known to put there) and the folders
-- they, or `options.folders`, leave empty, deepest first. With `options.whole_folder`, a folder the install created,
-- as its readable record says, and that is no shell folder loses all its contents instead. `options.on_failed(path,
-- error)`: each file that could not be deleted (default: deleted at the next restart). Gives the state for Finish.
function pym_removal.Begin(folder, options)
    options = options or {}
    local on_failed = options.on_failed or function(path, error_code)
        pym_removal.MoveAside(path, error_code, nil, folder)
    end
    local record, why = pym_record.Read(folder)
    if record == nil then
        Lua_Logout("install record " .. tostring(why) .. ": only the product's own files are removed")
    end
    local made = record ~= nil and record.created and not pym_removal.IsShellFolder(folder)
    local state = { folder = folder, record = record, on_failed = on_failed, made = made,
        whole = made and options.whole_folder == true }
    if state.whole then
        pym_removal.RemoveContents(folder, on_failed)
    else
        local files = record and record.files or options.known_files or {}
        pym_removal.RemoveListed(folder, files, options.folders, on_failed)
    end
    return state
end

-- The last part: the means to uninstall, then the folder when it is empty and the install made it (or no record
-- tells otherwise); what stays of a folder whose contents were not removed as a whole is logged.
function pym_removal.Finish(state)
    for _, file in ipairs(pym_removal.MEANS) do
        pym_removal.RemoveFile(state.folder, file, state.on_failed)
    end
    if state.made or state.record == nil then
        pym_removal.RemoveEmptyFolder(state.folder)
    end
    if not state.whole then
        pym_removal.LogWhatStays(state.folder)
    end
end

-- A whole uninstall of the install in `folder` (Begin, then Finish; the same options): true. Refuses, removing
-- nothing, a folder that holds no install (no uninstall scripts): false and "not an install".
function pym_removal.Uninstall(folder, options)
    if folder == nil or folder == "" or not pym_removal.IsInstall(folder) then
        Lua_Logout("not removed: " .. tostring(folder) .. " holds no install")
        return false, "not an install"
    end
    pym_removal.Finish(pym_removal.Begin(folder, options))
    return true
end
