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
