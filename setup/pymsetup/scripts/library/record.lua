-- The install record "Uninst.lst" beside the installed program: whether the install made the folder and the files
-- it wrote there, which the uninstall removes and nothing else.

-- The record is UTF-16LE text without a byte-order mark, one item a line ended by CR LF: "created=1" or "created=0"
-- first, then one file a line, relative to the folder. Written and read through kernel32, so folder names in any
-- language work.
pym_record = { NAME = "Uninst.lst" }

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
    return kernel32("CreateFileW")(WString.New(nil, folder .. "\\" .. pym_record.NAME), access, share, 0,
        disposition, FILE_ATTRIBUTE_NORMAL, 0)
end

-- Adds a file (relative to the folder) once, whatever its letter case.
function pym_record.Add(record, file)
    record.known = record.known or {}
    local key = string.lower(file)
    if not record.known[key] then
        record.known[key] = true
        record.files[#record.files + 1] = file
    end
end

-- A new record for an install into `folder`; `created`: whether this install made the folder. An earlier install's
-- record there keeps its "created" fact and its files.
function pym_record.Begin(folder, created)
    local record = { created = created == true, files = {}, known = {} }
    local earlier = pym_record.Read(folder)
    if earlier ~= nil then
        record.created = earlier.created
        for _, file in ipairs(earlier.files) do
            pym_record.Add(record, file)
        end
    end
    return record
end

-- The per-file notice for Lua_UnCompress7z: each written file below `folder` goes into the record.
function pym_record.Notice(record, folder)
    return function(path)
        local base = string.gsub(Lua_ExpandEnv(folder), "\\+$", "") .. "\\"
        if string.lower(string.sub(path, 1, string.len(base))) == string.lower(base) then
            pym_record.Add(record, (string.gsub(string.sub(path, string.len(base) + 1), "^\\+", "")))
        end
    end
end

-- Writes the record into `folder` (replacing one there); false when it cannot.
function pym_record.Write(folder, record)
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
function pym_record.Contained(path)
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

-- The record of the folder as { created = boolean, files = { relative paths, "\" between folders } }, lines that
-- leave the folder dropped; nil and "missing" when there is none, nil and "unreadable" when it cannot be read or
-- lacks its "created" line.
function pym_record.Read(folder)
    local file = open_record(folder, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
    if file == nil or file == INVALID_HANDLE_VALUE then
        return nil, Lua_PathFileExists(folder .. "\\" .. pym_record.NAME) and "unreadable" or "missing"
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
        elseif pym_record.Contained(line) then
            record.files[#record.files + 1] = (string.gsub(line, "/", "\\"))
        end
    end
    if record.created == nil then
        return nil, "unreadable"
    end
    return record
end
