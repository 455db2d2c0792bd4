-- The script library's install record and containment checks: the record's exact bytes, what it reads back from an
-- editor's other encodings, the lines that would leave the folder, an install over an install, and the folders never
-- removed as a whole. Arguments: the library's files, in their order.
for _, file in ipairs(arg) do dofile(file) end
local support = dofile(arg[0]:gsub("[^\\/]+$", "") .. "files_common.lua")
local eq = support.eq

local function same_list(actual, expected, what)
    eq(#actual, #expected, what .. " (count)")
    for i = 1, #expected do eq(actual[i], expected[i], what .. " [" .. i .. "]") end
end

-- UTF-8 text as UTF-16 code units in either byte order (the test's texts are in the BMP; Lua 5.2 has no utf8).
local function utf16(text, big_endian)
    local out = {}
    local i = 1
    while i <= #text do
        local c = text:byte(i)
        local code, size = c, 1
        if c >= 0xE0 then
            code, size = (c % 16) * 4096 + (text:byte(i + 1) % 64) * 64 + text:byte(i + 2) % 64, 3
        elseif c >= 0xC0 then
            code, size = (c % 32) * 64 + text:byte(i + 1) % 64, 2
        end
        local low, high = string.char(code % 256), string.char(math.floor(code / 256))
        out[#out + 1] = big_endian and high .. low or low .. high
        i = i + size
    end
    return table.concat(out)
end

-- io.open takes ANSI names: the bytes are checked in an ASCII folder, the record also in one of another script.
local scratch = Lua_ExpandEnv("%TEMP%") .. "\\pym_record_test"
local wide = scratch .. " 壁纸"
for _, folder in ipairs({ scratch, wide }) do
    Lua_DelFileRecursive(folder)
    assert(Lua_CreateDirectory(folder), "scratch folder " .. folder)
end
local record_path = scratch .. "\\Uninst.lst"

local function put(bytes) support.write(record_path, bytes) end

-- Written: UTF-16LE without a byte-order mark, CR LF after every line, "created" first, the files in order.
local lines = { "created=1", "readme.txt", "docs\\guide.txt", "图片\\猫.jpg" }
assert(pym_record.Write(scratch, { created = true, files = { "readme.txt", "docs\\guide.txt", "图片\\猫.jpg" } }))
eq(support.read(record_path), utf16(table.concat(lines, "\r\n") .. "\r\n"), "the record's bytes")
for _, folder in ipairs({ scratch, wide }) do
    assert(pym_record.Write(folder, { created = true, files = { "readme.txt", "docs\\guide.txt", "图片\\猫.jpg" } }))
    local read = assert(pym_record.Read(folder))
    eq(read.created, true, "created read back")
    same_list(read.files, { "readme.txt", "docs\\guide.txt", "图片\\猫.jpg" }, "files read back from " .. folder)
end

-- Saved again by an editor: every encoding Notepad writes reads the same; separators "/" count as "\".
local text = "created=0\r\nreadme.txt\r\ndocs/guide.txt\r\n图片\\猫.jpg\r\n"
for _, case in ipairs({
    { "utf-16le", utf16(text) },
    { "utf-16le with a mark", "\255\254" .. utf16(text) },
    { "utf-16be with a mark", "\254\255" .. utf16(text, true) },
    { "utf-8 with a mark", "\239\187\191" .. text },
    { "utf-8", text },
    { "utf-8, LF only", (text:gsub("\r", "")) },
}) do
    put(case[2])
    local record, why = pym_record.Read(scratch)
    assert(record, case[1] .. ": " .. tostring(why))
    eq(record.created, false, case[1] .. ": created")
    same_list(record.files, { "readme.txt", "docs\\guide.txt", "图片\\猫.jpg" }, case[1])
end

-- Lines that would leave the folder are dropped; without its "created" line, or without a record, none is read.
put(utf16("created=1\r\n..\\evil.txt\r\nC:\\Windows\\win.ini\r\n\\root.txt\r\n/root.txt\r\na\\..\\..\\b.txt\r\n" ..
    "ok\\..dots..\\file.txt\r\nkeep.txt\r\n"))
same_list(assert(pym_record.Read(scratch)).files, { "ok\\..dots..\\file.txt", "keep.txt" }, "contained lines only")
for _, case in ipairs({
    { "", true, false }, { "a.txt", true, true }, { "a\\b\\c.txt", true, true }, { "..", true, false },
    { "a/../b", true, false }, { "C:x", true, false }, { "\\\\server\\share\\x", true, false }, { "...", true, true },
}) do
    eq(pym_record.Contained(case[1]), case[3], "Contained " .. case[1])
end
for _, case in ipairs({
    { utf16("readme.txt\r\n"), "unreadable" }, { "\255\000\019garbage", "unreadable" }, { "", "unreadable" },
}) do
    put(case[1])
    local record, why = pym_record.Read(scratch)
    eq(record, nil, "no record from " .. case[2])
    eq(why, case[2], "why")
end
os.remove(record_path)
local none, why = pym_record.Read(scratch)
eq(none, nil, "a missing record")
eq(why, "missing", "a missing record's reason")

-- An install over an install keeps the first one's "created" fact and files, each file once whatever its case;
-- the extraction's notice takes only files below the folder.
assert(pym_record.Write(scratch, { created = false, files = { "Old.txt", "docs\\guide.txt" } }))
local record = pym_record.Begin(scratch, true)
eq(record.created, false, "the earlier install's created fact")
local notice = pym_record.Notice(record, scratch .. "\\")
notice(scratch .. "\\old.TXT")
notice(scratch .. "\\new\\file.txt")
notice(Lua_ExpandEnv("%TEMP%") .. "\\elsewhere.txt")
notice(scratch .. " 2\\beside.txt")
same_list(record.files, { "Old.txt", "docs\\guide.txt", "new\\file.txt" }, "files of both installs")
eq(pym_record.Begin(scratch .. "\\none", true).created, true, "a new folder's record")

-- Folders never removed as a whole: roots, the system's and the shell's folders and those above them.
for _, case in ipairs({
    { "C:\\", true }, { "c:", true }, { "", true }, { "\\\\server\\share", true },
    { Lua_ExpandEnv("%SystemRoot%"), true }, { Lua_ExpandEnv("%ProgramFiles%") .. "\\", true },
    { Lua_ExpandEnv("%APPDATA%"), true }, { Lua_ExpandEnv("%USERPROFILE%"):upper(), true },
    { Lua_ExpandEnv("%ProgramFiles%") .. "\\Acme", false }, { scratch, false }, { "D:\\Apps\\Acme", false },
}) do
    eq(pym_removal.IsShellFolder(case[1]), case[2], "IsShellFolder " .. case[1])
end

Lua_DelFileRecursive(scratch)
Lua_DelFileRecursive(wide)
print("library record test passed")
