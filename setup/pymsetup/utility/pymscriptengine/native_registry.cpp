// Registry natives (values, keys, the shared mask, special-folder variables) and COM DLL registration.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <lua.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "luanumber.h"
#include "nativeargs.h"
#include "natives.h"
#include "paths.h"

using pym::DebugTrace;

namespace {

// Read, set value, create subkey: queries too open keys this way, so a key we may not write reads as missing.
constexpr REGSAM kKeyAccess = 0x2001F;

// Exact, case-sensitive short names only; anything else is no root, and every call on it fails.
HKEY RootKey(const std::wstring& name) {
    struct Root {
        const wchar_t* name;
        HKEY key;
    };
    static const Root kRoots[] = {
        {L"HKCR", HKEY_CLASSES_ROOT}, {L"HKCU", HKEY_CURRENT_USER},   {L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKU", HKEY_USERS},         {L"HKCC", HKEY_CURRENT_CONFIG},
    };
    for (const Root& root : kRoots)
        if (name == root.name) return root.key;
    return nullptr;
}

LONG OpenKey(HKEY root, const std::wstring& subkey, pym::UniqueHKey& key) {
    return RegOpenKeyExW(root, subkey.c_str(), 0, kKeyAccess, key.put());
}

// Booleans of this family are read by truth: only nil and false are false.
bool ArgTruth(lua_State* L, int index) { return index <= lua_gettop(L) && lua_toboolean(L, index); }

int PushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// A deleted target that was not there to begin with is what the caller wanted.
bool DeleteSucceeded(LONG status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// A path of a DLL to register: expanded and existing, or false with the family's message.
bool ExistingDll(lua_State* L, const wchar_t* function, std::wstring& path) {
    path = pym::ExpandPath(pym::ArgText(L, 1));
    if (pym::PathExists(path)) return true;
    DebugTrace(L"Fun:%ls, Description:%ls it's not exists!\r\n", function, path.c_str());
    return false;
}

struct ValueData {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

void SetText(ValueData& value, const std::wstring& text) {
    value.type = REG_SZ;  // expandable text is stored as plain REG_SZ as well
    const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
    value.bytes.assign(first, first + (text.size() + 1) * sizeof(wchar_t));
}

// Pairs of hexadecimal digits; a pair that does not scan repeats the byte before it. Each pair is read as "%02X"
// reads it (blanks skipped, then at most two characters: a sign and digits), without the wide scanf (~13 KB).
std::vector<BYTE> HexBytes(const std::wstring& text) {
    std::vector<BYTE> bytes((text.size() + 1) / 2);
    unsigned long scanned = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        const wchar_t* start = text.c_str() + i;
        while (std::iswspace(*start)) ++start;
        const wchar_t pair[3] = {start[0], start[0] ? start[1] : L'\0', L'\0'};
        wchar_t* end = nullptr;
        const unsigned long value = std::wcstoul(pair, &end, 16);
        if (end != pair) scanned = value;
        bytes[i / 2] = static_cast<BYTE>(scanned);
    }
    return bytes;
}

// The data argument in the form the type name asks for; false for a type this family does not write.
bool EncodeValue(lua_State* L, const std::wstring& typeName, int dataIndex, ValueData& value) {
    if (typeName == L"REG_SZ") {
        SetText(value, pym::ExpandPath(pym::ArgText(L, dataIndex)));
    } else if (typeName == L"REG_EXPAND_SZ") {
        SetText(value, pym::ArgText(L, dataIndex));
    } else if (typeName == L"REG_DWORD") {
        // Unsigned read, so a number that a query gave back (up to 4294967295) is stored as it was.
        const DWORD number = pym::LuaToUInt32(L, dataIndex);
        const BYTE* first = reinterpret_cast<const BYTE*>(&number);
        value.type = REG_DWORD;
        value.bytes.assign(first, first + sizeof number);
    } else if (typeName == L"REG_BINARY") {
        value.type = REG_BINARY;
        value.bytes = HexBytes(pym::ArgText(L, dataIndex));
    } else {
        return false;
    }
    return true;
}

int PushTextValue(lua_State* L, HKEY key, const std::wstring& name, DWORD size) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = size;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]), &bytes) !=
        ERROR_SUCCESS)
        return PushNil(L);
    text.resize(std::wcslen(text.c_str()));
    pym::PushText(L, text);
    return 1;
}

}  // namespace

int Lua_RegQuery(lua_State* L) {
    pym::UniqueHKey key;
    if (OpenKey(RootKey(pym::ArgText(L, 1)), pym::ArgText(L, 2), key) != ERROR_SUCCESS) return PushNil(L);
    const std::wstring name = pym::ArgText(L, 3);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) type = REG_NONE;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: return PushTextValue(L, key.get(), name, size);
        case REG_DWORD: {
            DWORD number = 0;
            DWORD bytes = sizeof number;
            if (RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &bytes) !=
                ERROR_SUCCESS)
                return PushNil(L);
            lua_pushnumber(L, static_cast<lua_Number>(number));
            return 1;
        }
        default: return PushNil(L);
    }
}

int Lua_RegAdd(lua_State* L) {
    pym::UniqueHKey key;
    if (RegCreateKeyExW(RootKey(pym::ArgText(L, 1)), pym::ArgText(L, 2).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        kKeyAccess, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return pym::PushResult(L, false);
    const std::wstring name = pym::ArgText(L, 3);
    // Without overwrite only a value that is really absent is written; a kept value is success.
    if (!ArgTruth(L, 6) &&
        RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND)
        return pym::PushResult(L, true);
    ValueData value;
    if (!EncodeValue(L, pym::ArgText(L, 4), 5, value)) return pym::PushResult(L, false);
    static const BYTE kNoData = 0;
    const BYTE* data = value.bytes.empty() ? &kNoData : value.bytes.data();
    return pym::PushResult(L, RegSetValueExW(key.get(), name.c_str(), 0, value.type, data,
                                             static_cast<DWORD>(value.bytes.size())) == ERROR_SUCCESS);
}

int Lua_RegDel(lua_State* L) {
    const std::wstring rootName = pym::ArgText(L, 1);
    const std::wstring subkey = pym::ArgText(L, 2);
    const HKEY root = RootKey(rootName);
    pym::UniqueHKey key;
    if (lua_gettop(L) < 3) {
        const LONG opened = RegOpenKeyExW(root, nullptr, 0, kKeyAccess, key.put());
        if (opened != ERROR_SUCCESS) {
            DebugTrace(L"OpenKey %ls failed, errcode: %ld\r\n", rootName.c_str(), static_cast<long>(opened));
            return pym::PushResult(L, false);
        }
        // An empty subkey would name the root itself; nothing is deleted then.
        if (subkey.empty()) return pym::PushResult(L, true);
        const LONG deleted = RegDeleteTreeW(key.get(), subkey.c_str());
        if (deleted != ERROR_SUCCESS)
            DebugTrace(L"DeleteSubKey %ls failed, errcode: %ld", subkey.c_str(), static_cast<long>(deleted));
        return pym::PushResult(L, DeleteSucceeded(deleted));
    }
    const LONG opened = OpenKey(root, subkey, key);
    if (opened != ERROR_SUCCESS) return pym::PushResult(L, DeleteSucceeded(opened));
    const std::wstring name = pym::ArgText(L, 3);
    const LONG deleted = RegDeleteValueW(key.get(), name.c_str());
    DebugTrace(L"Delete Value %ls, %ls, %ls", rootName.c_str(), subkey.c_str(), name.c_str());
    return pym::PushResult(L, DeleteSucceeded(deleted));
}

int Lua_CefRegister(lua_State* L) {
    pym::UniqueHKey key;
    if (OpenKey(HKEY_CURRENT_USER, pym::ArgText(L, 2), key) != ERROR_SUCCESS) return pym::PushResult(L, false);
    const std::wstring name = pym::ArgText(L, 3);
    DWORD type = REG_NONE;
    DWORD mask = 0;
    DWORD bytes = sizeof mask;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&mask), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return pym::PushResult(L, false);
    const DWORD bits = pym::LuaToUInt32(L, 4);
    mask = ArgTruth(L, 1) ? (mask | bits) : (mask & ~bits);
    return pym::PushResult(L, RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&mask), sizeof mask) == ERROR_SUCCESS);
}

int Lua_RegVarByCSIDL(lua_State* L) {
    const int csidl = pym::LuaToInt32(L, 2);
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
        PYM_TRACE_FAILED_CALL(L"SHGetSpecialFolderPathW csidl=%d failed!\r\n", csidl);
        return pym::PushResult(L, false);
    }
    if (!SetEnvironmentVariableW(pym::ArgText(L, 1).c_str(), folder)) {
        PYM_TRACE_FAILURE(L"SetEnvironmentVariableW failed!");
        return pym::PushResult(L, false);
    }
    return pym::PushResult(L, true);
}

int Lua_RegSvr32(lua_State* L) {
    const pym::ComApartment ole(pym::ComApartment::Ole);
    std::wstring path;
    if (!ExistingDll(L, L"Lua_RegSvr32", path)) return pym::PushResult(L, false);
    const pym::UniqueModule module(pym::LoadLibraryByPath(path));
    if (!module) {
        PYM_TRACE_FAILED_CALL(L"Fun:%ls, Description: LoadLibrary %ls Failed!\r\n", L"Lua_RegSvr32", path.c_str());
        return pym::PushResult(L, false);
    }
    const char* name = ArgTruth(L, 2) ? "DllRegisterServer" : "DllUnregisterServer";
    const auto entry = pym::GetProc<HRESULT STDAPICALLTYPE()>(module.get(), name);
    return pym::PushResult(L, entry && SUCCEEDED(entry()));
}

int Lua_RegistDll(lua_State* L) {
    const pym::ComApartment ole(pym::ComApartment::Ole);
    std::wstring path;
    // A quote cannot be part of a Windows path; refusing it keeps the path one argument of the command.
    if (!ExistingDll(L, L"Lua_RegistDll", path) || path.find(L'"') != std::wstring::npos)
        return pym::PushResult(L, false);
    // Wide end to end: a folder name outside the ANSI code page must reach regsvr32 as it is.
    std::wstring command = L"regsvr32 " + pym::ArgText(L, 2) + L" \"" + path + L"\"";
    // regsvr32 of the system folder, never one placed beside the program or in the current folder.
    const std::wstring program = pym::System32Path(L"regsvr32.exe");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    pym::UniqueProcessInformation started;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        started.put())) {
        DebugTrace(L"reg failed!!! %d", static_cast<int>(GetLastError()));
        return pym::PushResult(L, false);
    }
    return pym::PushResult(L, true);
}
