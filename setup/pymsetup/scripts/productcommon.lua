-- What the product's install and uninstall scripts share, compiled in front of each (behind the standard script
-- library): the maker's registry names, the file-system redirection switch and small helpers.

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
paht_remove_filename = pym_removal.Parent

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
