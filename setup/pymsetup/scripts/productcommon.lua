-- What the product's install and uninstall scripts share, compiled in front of each: the maker's registry names,
-- the file-system redirection switch and small helpers.

global_reg_public_key = "SOFTWARE\\Quorvex"
global_reg_cefpath_key = "CefPath"
global_reg_cefregister_key = "CefRegister"

-- File-system redirection of a 32-bit process on 64-bit Windows, switched off around the shell work.
fsredir = {}
fsredir.IsNeed = Lua_GetOSVersion() > 5 and Lua_IsWow64()
fsredir.Wow64DisableWow64FsRedirection = GLibTab.kernel32:Get("Wow64DisableWow64FsRedirection", "int")
fsredir.Wow64RevertWow64FsRedirection = GLibTab.kernel32:Get("Wow64RevertWow64FsRedirection", "int")
if fsredir.IsNeed then
    fsredir.pOld = RawBuffer.New(4)
end

function fsredir:Disable()
    if self.IsNeed then
        self.Wow64DisableWow64FsRedirection(self.pOld)
    end
end

function fsredir:Revert()
    if self.IsNeed then
        self.Wow64RevertWow64FsRedirection(self.pOld:OffsetGetAsUInt32(0))
    end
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

-- The record of the folder as { created = boolean, files = { relative paths } }; nil when there is none (or it
-- cannot be read, or lacks its "created" line).
function ReadInstallRecord(folder)
    local file = open_record(folder, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
    if file == nil or file == INVALID_HANDLE_VALUE then
        return nil
    end
    local size = kernel32("GetFileSize")(file, 0)
    local buffer = nil
    if size >= 0 and size <= max_record_bytes then
        buffer = RawBuffer.New(size + 2)
    end
    local read = buffer ~= nil and kernel32("ReadFile")(file, buffer, size, RawBuffer.New(4), 0) ~= 0
    kernel32("CloseHandle")(file)
    if not read then
        return nil
    end
    local record = { files = {} }
    for line in string.gmatch(buffer:OffsetGetAsWString(0), "[^\r\n]+") do
        local created = string.match(line, "^created=([01])$")
        if created ~= nil then
            record.created = created == "1"
        elseif contained(line) then
            record.files[#record.files + 1] = (string.gsub(line, "/", "\\"))
        end
    end
    if record.created == nil then
        return nil
    end
    return record
end
