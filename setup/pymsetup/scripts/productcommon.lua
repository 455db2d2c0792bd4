-- What the product's install and uninstall scripts share, compiled in front of each: the maker's registry names,
-- the file-system redirection switch and small helpers.

global_reg_public_key = "SOFTWARE\\Quorvex"
global_reg_cefpath_key = "CefPath"
global_reg_cefregister_key = "CefRegister"

-- File-system redirection of a 32-bit process on 64-bit Windows. While it is off, every file call of the thread
-- reaches the 64-bit System32, a library load too (and a delay-load that failed stays failed), and so do COM and the
-- shell, which load libraries as they go. So it is off only around a single plain file call that needs the 64-bit
-- System32 (none of the product's steps does: they work in Program Files (x86), the desktop and the Start menu), and
-- while it is off every other native and every library load through GLibTab is refused with a script error.
fsredir = {}
fsredir.IsNeed = Lua_GetOSVersion() > 5 and Lua_IsWow64()
fsredir.Wow64DisableWow64FsRedirection = GLibTab.kernel32:Get("Wow64DisableWow64FsRedirection", "int")
fsredir.Wow64RevertWow64FsRedirection = GLibTab.kernel32:Get("Wow64RevertWow64FsRedirection", "int")
if fsredir.IsNeed then
    fsredir.pOld = RawBuffer.New(4)
end

-- The natives that reach the file system through its own calls only, with no library, COM or shell behind them.
local plain_file_calls = { Lua_RenameFile = true, Lua_PathFileExists = true, Lua_DeleteFileAfterReboot = true,
    Lua_Logout = true, Lua_ExpandEnv = true }

local function refused(what)
    return function()
        error(what .. " refused: file-system redirection is off, only a plain file call may run", 2)
    end
end

function fsredir:Disable()
    if self.set_aside ~= nil then
        return
    end
    self.set_aside = {}
    for name, value in pairs(_G) do
        if type(value) == "function" and string.sub(name, 1, 4) == "Lua_" and not plain_file_calls[name] then
            self.set_aside[name] = value
        end
    end
    for name in pairs(self.set_aside) do
        _G[name] = refused(name)
    end
    local loader = getmetatable(GLibTab)
    if loader ~= nil then
        self.loader = loader.__index
        loader.__index = function(_, key) refused("loading " .. tostring(key))() end
    end
    if self.IsNeed then
        self.Wow64DisableWow64FsRedirection(self.pOld)
    end
end

function fsredir:Revert()
    if self.set_aside == nil then
        return
    end
    if self.IsNeed then
        self.Wow64RevertWow64FsRedirection(self.pOld:OffsetGetAsUInt32(0))
    end
    for name, value in pairs(self.set_aside) do
        _G[name] = value
    end
    local loader = getmetatable(GLibTab)
    if loader ~= nil then
        loader.__index = self.loader
    end
    self.set_aside, self.loader = nil, nil
end

-- The shell's pin verbs for Lua_Exec. Windows 10 and later offer none to programs, and a verb the shell does not
-- offer starts the link's target instead (as Wine does); before that, each comes from a context-menu handler of the
-- shell (Windows 7: "Taskband Pin", "Start Menu Pin"; Windows 8: "Pin to Start Screen"), and without one the verb
-- is not offered either.
local pin_verb_handlers = {
    taskbarpin = { "{90AA3A4E-1CBA-4233-B8BB-535773D48449}" },
    startpin = { "{a2a9545d-a0c2-42b4-9708-a0b2badd77c8}", "{470C0EBD-5D73-4d58-9CED-E91E22E23282}" },
}
pin_verb_handlers.taskbarunpin = pin_verb_handlers.taskbarpin
pin_verb_handlers.startunpin = pin_verb_handlers.startpin

function PinVerbOffered(verb)
    local handlers = pin_verb_handlers[string.lower(verb)]
    if handlers == nil or Lua_GetOSVersion() >= 10 then
        return false
    end
    for _, clsid in ipairs(handlers) do
        if Lua_RegQuery("HKCR", "CLSID\\" .. clsid .. "\\InprocServer32", "") ~= nil then
            return true
        end
    end
    return false
end

function Sleep(milliseconds)
    GLibTab.Kernel32:Get("Sleep")(milliseconds)
end

-- The path without its last component; the drive root when it has no folder part.
function paht_remove_filename(path)
    return string.match(path, "^(%a:\\.+)\\[^\\]*$") or string.sub(path, 1, 3)
end

-- A number stored under HKCU, else under HKLM (each read logged as the label followed by the value); 0 when
-- neither holds it.
function QueryUserThenMachine(subkey, value, label)
    local data = Lua_RegQuery("HKCU", subkey, value)
    Lua_Logout(label .. tostring(data))
    if data == nil then
        data = Lua_RegQuery("HKLM", subkey, value)
        Lua_Logout(label .. tostring(data))
    end
    if data == nil then
        return 0
    end
    return tonumber(data)
end

-- PathFileExists through the bridge ("PathFileExistsA" with an AString or "PathFileExistsW" with a WString);
-- 0 when the entry point is missing.
function PathExistsThrough(entry, text_type, path)
    local exists = GLibTab.Shlwapi:Get(entry, "int")
    if exists == nil then
        return 0
    end
    return exists(text_type.New(nil, path))
end

-- The install record beside the installed program: whether the install created the folder, and the files it
-- wrote there (paths relative to the folder). UTF-16LE text, one item a line: "created=1" or "created=0" first,
-- then one file a line. Written and read through kernel32, so folder names in any language work.
-- A free name in `folder` for a file that must be moved out of the way. The temp-name call creates an empty file to
-- reserve its name; that placeholder goes at the next restart, with the file moved to the name derived from it.
function MoveAsideName(folder)
    local reserved = Lua_GetTempFileName(folder, "JsZip")
    if reserved ~= nil and reserved ~= "" then
        Lua_DeleteFileAfterReboot(reserved)
    end
    return Lua_PathYetAnotherMakeUniqueName(reserved)
end

install_record_name = "Uninst.lst"

local GENERIC_READ = -2147483648  -- 0x80000000, passed as the bridge's signed 32-bit argument
local GENERIC_WRITE = 0x40000000
local FILE_SHARE_READ = 1
local CREATE_ALWAYS = 2
local OPEN_EXISTING = 3
local FILE_ATTRIBUTE_NORMAL = 0x80
local INVALID_HANDLE_VALUE = -1
local max_record_bytes = 16 * 1024 * 1024

local function kernel32(name)
    return GLibTab.kernel32:Get(name, "int")
end

local function open_record(folder, access, share, disposition)
    return kernel32("CreateFileW")(WString.New(nil, folder .. "\\" .. install_record_name), access, share, 0,
        disposition, FILE_ATTRIBUTE_NORMAL, 0)
end

function WriteInstallRecord(folder, record)
    local lines = { record.created and "created=1" or "created=0" }
    for _, file in ipairs(record.files) do
        lines[#lines + 1] = file
    end
    local text = WString.New(nil, table.concat(lines, "\r\n") .. "\r\n")
    local file = open_record(folder, GENERIC_WRITE, 0, CREATE_ALWAYS)
    if file == INVALID_HANDLE_VALUE then
        Lua_Logout("install record not written")
        return false
    end
    local written = kernel32("WriteFile")(file, text, #text * 2, RawBuffer.New(4), 0)
    kernel32("CloseHandle")(file)
    return written ~= 0
end

-- A relative path that stays inside the folder: no drive, no leading separator, no ".." component.
local function contained(path)
    if path == "" or string.find(path, ":", 1, true) or string.match(path, "^[\\/]") then
        return false
    end
    for part in string.gmatch(path, "[^\\/]+") do
        if part == ".." then
            return false
        end
    end
    return true
end

-- The record's bytes as UTF-8 text. Written as UTF-16LE without a byte-order mark; an editor may have saved it
-- with one (Notepad: UTF-16LE or UTF-16BE with a mark, or UTF-8 with or without one). The first line is ASCII
-- ("created="), so without a mark its first two bytes tell UTF-16LE ("c", 0) from UTF-8 ("cr").
local function record_text(buffer, size)
    local b0, b1 = buffer:OffsetGetAsUInt8(0), buffer:OffsetGetAsUInt8(1)
    if size >= 2 and b0 == 0xFF and b1 == 0xFE then
        return buffer:OffsetGetAsWString(2)
    elseif size >= 2 and b0 == 0xFE and b1 == 0xFF then
        for offset = 2, size - 2, 2 do
            local unit = buffer:OffsetGetAsUInt16(offset)
            buffer:OffsetSetAsUInt16(offset, (unit % 256) * 256 + math.floor(unit / 256))
        end
        return buffer:OffsetGetAsWString(2)
    elseif size >= 2 and b1 == 0 then
        return buffer:OffsetGetAsWString(0)
    end
    local start = (size >= 3 and b0 == 0xEF and b1 == 0xBB and buffer:OffsetGetAsUInt8(2) == 0xBF) and 3 or 0
    local bytes = {}
    for offset = start, size - 1 do
        bytes[#bytes + 1] = string.char(buffer:OffsetGetAsUInt8(offset))
    end
    return table.concat(bytes)
end

-- The record of the folder as { created = boolean, files = { relative paths } }; nil and "missing" when there is
-- none, nil and "unreadable" when it cannot be read or lacks its "created" line.
function ReadInstallRecord(folder)
    local file = open_record(folder, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
    if file == nil or file == INVALID_HANDLE_VALUE then
        return nil, Lua_PathFileExists(folder .. "\\" .. install_record_name) and "unreadable" or "missing"
    end
    local size = kernel32("GetFileSize")(file, 0)
    local buffer = nil
    if size >= 0 and size <= max_record_bytes then
        buffer = RawBuffer.New(size + 2)
    end
    local read = buffer ~= nil and kernel32("ReadFile")(file, buffer, size, RawBuffer.New(4), 0) ~= 0
    kernel32("CloseHandle")(file)
    if not read then
        return nil, "unreadable"
    end
    local record = { files = {} }
    for line in string.gmatch(record_text(buffer, size), "[^\r\n]+") do
        local created = string.match(line, "^created=([01])$")
        if created ~= nil then
            record.created = created == "1"
        elseif contained(line) then
            record.files[#record.files + 1] = (string.gsub(line, "/", "\\"))
        end
    end
    if record.created == nil then
        return nil, "unreadable"
    end
    return record
end

-- The names of the entries of a folder (no "." and ".."), as { name = ..., folder = boolean, link = boolean }.
function FolderEntries(folder)
    local entries = {}
    local found = RawBuffer.New(592)  -- WIN32_FIND_DATAW: attributes at 0, the name at 44
    local find = kernel32("FindFirstFileW")(WString.New(nil, folder .. "\\*"), found)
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
    until kernel32("FindNextFileW")(find, found) == 0
    kernel32("FindClose")(find)
    return entries
end
