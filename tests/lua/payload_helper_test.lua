-- The product's helper library as the install and uninstall scripts call it: the desktop shortcut, unpinning,
-- the install folder's rights and the Windows 7 check. Arguments: proctool (its "lnk" mode reads shortcuts),
-- func_helper.dll, VelaWallPaper.exe.
local support = dofile(arg[0]:gsub("[^/\\]+$", "") .. "testsupport.lua")
local eq, read_link = support.eq, support.read_link
local function win(path) return path:match("^%a:") and path or "Z:" .. path:gsub("/", "\\") end
local dll, app = win(arg[2]), win(arg[3])
local app_folder = app:match("^(.*)\\[^\\]*$")
local base = support.scratch("pym_payload_helper_test")

local lib = assert(GLibTab[dll], "helper library")
local function export(name, result) return (assert(lib:Get(name, result), name)) end
local function W(text) return text and WString.New(nil, text) end
local createShortcut, unpin = export("CreateDesktopShortcut", "void"), export("UnpinFromTaskbar", "void")
local allow, isWin7 = export("AllowAccountPrivilege", "bool"), export("IsOSWin7", "bool")

-- Null arguments are refused quietly by every export.
createShortcut(nil, nil, nil)
createShortcut(W(app), nil, nil)
unpin(nil)
eq(allow(nil), false, "AllowAccountPrivilege(nil)")

-- The desktop shortcut: the application, started in its folder, without arguments.
assert(Lua_RegVarByCSIDL("PYM_DESKTOP", 16))
local desktop = Lua_ExpandEnv("%PYM_DESKTOP%")
local name = "Vela壁纸 helper test"
local link = desktop .. "\\" .. name .. ".lnk"
Lua_DeleteFile(link)
createShortcut(W(app), W("VelaWallpaper"), W(name))
local fields = read_link(link, base)
eq(fields.path, app, "shortcut target")
eq(fields.dir, app_folder, "shortcut working folder")
eq(fields.args, "", "shortcut arguments")
eq(fields.desc, name, "shortcut description")
Lua_DeleteFile(link)
-- A display name with folder parts would leave the desktop: nothing is written.
local outside = desktop:match("^(.*)\\[^\\]*$") .. "\\escaped.lnk"
Lua_DeleteFile(outside)
createShortcut(W(app), W("VelaWallpaper"), W("..\\escaped"))
eq(Lua_PathFileExists(outside), false, "shortcut outside the desktop")

-- Unpinning takes the %APPDATA% placeholder as the uninstall script passes it, and deletes only .lnk files.
local pins = "%APPDATA%\\pym_payload_helper_pins"
local pins_full = Lua_ExpandEnv(pins)
Lua_DelFileRecursive(pins_full)
assert(Lua_CreateShortcut(app, pins .. "\\App.lnk") and Lua_PathFileExists(pins_full .. "\\App.lnk"), "pinned link")
support.write(pins_full .. "\\App.txt", "not a link")
assert(Lua_CreateDirectory(pins_full .. "\\Folder.lnk"))
local UNPIN = {
    {pins .. "\\App.lnk", pins_full .. "\\App.lnk", false},
    {pins .. "\\App.txt", pins_full .. "\\App.txt", true},
    {pins .. "\\Folder.lnk", pins_full .. "\\Folder.lnk", true},
    {pins .. "\\Missing.lnk", pins_full .. "\\Missing.lnk", false},
}
for _, case in ipairs(UNPIN) do
    unpin(W(case[1]))
    eq(Lua_PathFileExists(case[2]), case[3], "after unpinning " .. case[1])
end
Lua_DelFileRecursive(pins_full)

-- Folder rights, read and written as SDDL text through the system's own conversions.
local advapi, kernel = GLibTab.advapi32, GLibTab.kernel32
local DACL = 4  -- DACL_SECURITY_INFORMATION
local function set_dacl(path, sddl)
    local out = RawBuffer.New(4)
    assert(advapi:Get("ConvertStringSecurityDescriptorToSecurityDescriptorW", "bool")(W(sddl), 1, out, nil), sddl)
    local descriptor = out:OffsetGetAsUInt32(0)
    assert(advapi:Get("SetFileSecurityW", "bool")(W(path), DACL, descriptor), "SetFileSecurityW " .. path)
    kernel:Get("LocalFree")(descriptor)
end
local function dacl_of(path)
    local descriptor, needed, out = RawBuffer.New(8192), RawBuffer.New(4), RawBuffer.New(4)
    assert(advapi:Get("GetFileSecurityW", "bool")(W(path), DACL, descriptor, 8192, needed), "GetFileSecurityW")
    assert(advapi:Get("ConvertSecurityDescriptorToStringSecurityDescriptorW", "bool")(descriptor, 1, DACL, out, nil))
    local text = out:OffsetGetAsUInt32(0)
    local copy = kernel:Get("lstrcpynW", "wstr")(RawBuffer.New(8192), text, 4096)
    kernel:Get("LocalFree")(text)
    return copy
end

-- Rights of each entry of an SDDL list by account: numbers, or the file and generic right letters.
local LETTERS = {FA = 0x1F01FF, FR = 0x120089, FW = 0x120116, FX = 0x1200A0,
                 GA = 0x10000000, GX = 0x20000000, GW = 0x40000000, GR = 0x80000000}
local WRITE = 0x000D0156 + LETTERS.GA + LETTERS.GW  -- write data/append/EA/attributes, delete child, delete, DAC, owner
local function entries(sddl)
    local list = {}
    for kind, rights, account in sddl:gmatch("%((%a+);[^;]*;([^;]*);[^;]*;[^;]*;([^)]*)%)") do
        local mask = tonumber(rights)
        if not mask then
            mask = 0
            for letters in rights:gmatch("%u%u") do mask = bit32.bor(mask, (assert(LETTERS[letters], rights))) end
        end
        list[#list + 1] = {kind = kind, mask = mask, account = account}
    end
    return list
end
local function others(list)
    local kept = {}
    for _, e in ipairs(list) do
        if e.account ~= "WD" then kept[#kept + 1] = e.kind .. e.account .. e.mask end
    end
    return table.concat(kept, " ")
end
local function everyone_mask(list)
    for _, e in ipairs(list) do if e.kind == "A" and e.account == "WD" then return e.mask end end
    return 0
end

local folder = base .. "\\install"
assert(Lua_CreateDirectory(folder))
support.write(base .. "\\file.txt", "x")
local RIGHTS = {{folder, true}, {base .. "\\missing", false}, {base .. "\\file.txt", false}, {"", false}}
for _, case in ipairs(RIGHTS) do eq(allow(W(case[1])), case[2], "AllowAccountPrivilege " .. case[1]) end
-- A folder an earlier release opened to Everyone: the write rights go, reading and the other entries stay.
set_dacl(folder, "D:(A;OICI;FA;;;WD)(A;OICI;FA;;;BA)")
local before = entries(dacl_of(folder))
assert(bit32.band(everyone_mask(before), WRITE) ~= 0, "Everyone may write before: " .. dacl_of(folder))
eq(allow(W(folder)), true, "AllowAccountPrivilege on a folder open to Everyone")
local after = entries(dacl_of(folder))
eq(bit32.band(everyone_mask(after), WRITE), 0, "Everyone's write rights after")
eq(bit32.band(everyone_mask(after), 1), 1, "Everyone still lists the folder")
eq(others(after), others(before), "the other entries")

-- The Windows 7 check against the version the system reports.
local info = RawBuffer.New(276)
info:OffsetSetAsUInt32(0, 276)
eq(GLibTab.ntdll:Get("RtlGetVersion", "int")(info), 0, "RtlGetVersion")
local major, minor = info:OffsetGetAsUInt32(4), info:OffsetGetAsUInt32(8)
eq(major, Lua_GetOSVersion(), "major version")
eq(isWin7(), major == 6 and minor == 1, "IsOSWin7 on " .. major .. "." .. minor)

lib:UnLoad()
GLibTab[dll] = nil
support.remove(base)
print("ok")
