// The native call bridge: RawBuffer memory blocks, DllManager modules, the GLibTab loader and export calls.
#include <windows.h>
#include <shlwapi.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "debugtrace.h"
#include "dllsearch.h"
#include "exportcall.h"
#include "handles.h"
#include "luanumber.h"
#include "nativeargs.h"
#include "natives.h"
#include "scripttypes.h"
#include "textconv.h"

namespace {

constexpr char kDllManagerMetaTable[] = "DllManagerMetaTable";
constexpr char kRawBufferMetaTable[] = "RawBufferMetaTable";
constexpr char kGlobalLibTableMetaTable[] = "GlobalLibTableMetaTable";

// ---- modules ----------------------------------------------------------------------------------------------

// Bare names come from System32 only; a full path also finds the DLL's siblings.
HMODULE LoadModule(const std::wstring& name) {
    if (!name.empty() && !PathIsRelativeW(name.c_str())) return pym::LoadLibraryByPath(name);
    return pym::LoadSystemLibrary(name.c_str());
}

// Stores a loaded module into a new DllManager value; the value then holds the module's reference.
void PushModule(lua_State* L, pym::UniqueModule module) {
    auto* slot = static_cast<HMODULE*>(lua_newuserdata(L, sizeof(HMODULE)));
    *slot = module.release();
    luaL_setmetatable(L, kDllManagerMetaTable);
}

int Load(lua_State* L) {
    pym::UniqueModule module(LoadModule(pym::ArgText(L, 1)));
    if (!module) {
        const DWORD error = GetLastError();
        lua_pushnil(L);
        lua_pushnumber(L, error);
        return 2;
    }
    PushModule(L, std::move(module));
    return 1;
}

int UnLoad(lua_State* L) {
    if (lua_gettop(L) == 0) return 0;
    if (auto* slot = static_cast<HMODULE*>(luaL_testudata(L, -1, kDllManagerMetaTable))) {
        // Cleared, so a later Get or UnLoad of this value finds no module.
        const pym::UniqueModule released(std::exchange(*slot, nullptr));
    }
    return 0;
}

// ---- export calls -----------------------------------------------------------------------------------------

// One 32-bit machine argument per script value; only called once every argument is known to convert.
uint32_t MachineArgument(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? 1 : 0;
        case LUA_TNUMBER: return static_cast<uint32_t>(pym::LuaToInt32(L, index));
        case LUA_TSTRING: return reinterpret_cast<uintptr_t>(lua_tolstring(L, index, nullptr));
        case LUA_TLIGHTUSERDATA:
        case LUA_TUSERDATA: return reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
        default: return 0;  // nil
    }
}

void PushResult(lua_State* L, const char* type, uint32_t result) {
    const auto is = [type](const char* name) { return type && lstrcmpA(type, name) == 0; };
    if (is("int")) {
        lua_pushnumber(L, static_cast<int32_t>(result));
    } else if (is("uint")) {
        lua_pushnumber(L, result);
    } else if (is("bool")) {
        lua_pushboolean(L, result != 0);
    } else if (is("astr")) {
        const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(result));
        pym::PushText(L, text ? pym::AnsiToWide(text) : std::wstring());
    } else if (is("wstr")) {
        const auto* text = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(result));
        pym::PushText(L, text ? std::wstring(text) : std::wstring());
    } else if (is("ptr")) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(result)));
    } else {
        lua_pushnil(L);
    }
}

// Upvalues: 1 the result type, 2 the convention flag, 3 the export. The call routine restores the stack
// pointer itself, so the callee-pops and caller-pops conventions take the same path and a wrong flag or
// argument count cannot unbalance the stack.
int ExportCaller(lua_State* L) {
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        const int type = lua_type(L, i);
        if (type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TTHREAD) {
            lua_pushstring(L, "unknow argument type");
            return lua_error(L);
        }
    }
    std::vector<uint32_t> args(count);
    for (int i = count; i >= 1; --i) args[i - 1] = MachineArgument(L, i);
    const void* export_ = lua_touserdata(L, lua_upvalueindex(3));

    const uint32_t result = PymCallExport(export_, args.data(), static_cast<uint32_t>(count));
    const DWORD error = GetLastError();

    PushResult(L, lua_tolstring(L, lua_upvalueindex(1), nullptr), result);
    lua_pushnumber(L, error);
    return 2;
}

int Get(lua_State* L) {
    const auto* slot = static_cast<HMODULE*>(luaL_testudata(L, 1, kDllManagerMetaTable));
    if (!slot || !*slot) {
        pym::DebugTrace(L"if (nullptr == phMod)");
        lua_pushnil(L);
        lua_pushstring(L, "hModule is nil");
        return 2;
    }
    const char* name = lua_tolstring(L, 2, nullptr);
    const FARPROC export_ = GetProcAddress(*slot, name ? name : "");
    if (!export_) {
        const DWORD error = GetLastError();
        OutputDebugStringW(L"if (nullptr == pfn)");
        lua_pushnil(L);
        lua_pushnumber(L, error);
        return 2;
    }
    const int count = lua_gettop(L);
    if (count >= 3)
        lua_pushvalue(L, 3);
    else
        lua_pushnil(L);
    if (count >= 4)
        lua_pushvalue(L, 4);
    else
        lua_pushnil(L);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(export_));
    lua_pushcclosure(L, ExportCaller, 3);
    lua_pushnumber(L, 0);
    return 2;
}

// GLibTab's __index: loads a DLL named by a string or number key once and keeps it under that key.
int LoadIntoTable(lua_State* L) {
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);  // read from a copy: a number key stays a number key
    const std::wstring name = pym::ArgText(L, -1);
    lua_pop(L, 1);
    pym::UniqueModule module(LoadModule(name));
    if (!module) {
        lua_pushnil(L);
        return 1;
    }
    PushModule(L, std::move(module));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

// ---- raw buffers ------------------------------------------------------------------------------------------

int NewBuffer(lua_State* L) {
    const uint32_t size = pym::LuaToUInt32(L, 1);
    if (size == 0) {
        lua_pushnil(L);
        return 1;
    }
    std::memset(lua_newuserdata(L, size), 0, size);
    luaL_setmetatable(L, kRawBufferMetaTable);
    return 1;
}

[[noreturn]] void OutOfRange(lua_State* L) {
    lua_pushstring(L, "offset out of range");
    lua_error(L);
    std::abort();  // not reached: lua_error unwinds
}

// The bytes [offset, offset + width) of the buffer operand, counted from the end of the arguments
// (`fromEnd` 1 for getters, 2 for setters). A full userdata is kept inside its block; a light pointer is
// the script's own address claim and is used as it is, unless it is null.
char* Access(lua_State* L, int fromEnd, size_t width) {
    const int top = lua_gettop(L);
    const int bufferIndex = top - fromEnd;
    const int32_t offset = top > fromEnd - 1 ? pym::LuaToInt32(L, top - fromEnd + 1) : 0;
    char* base = bufferIndex >= 1 ? static_cast<char*>(lua_touserdata(L, bufferIndex)) : nullptr;
    if (!base) OutOfRange(L);
    if (lua_type(L, bufferIndex) == LUA_TLIGHTUSERDATA) return base + offset;
    const size_t size = lua_rawlen(L, bufferIndex);
    if (offset < 0 || static_cast<size_t>(offset) > size || width > size - offset) OutOfRange(L);
    return base + offset;
}

// Bytes left from an accessed place to the end of its block (unbounded for a light pointer).
size_t Remaining(lua_State* L, int fromEnd, const char* at) {
    const int bufferIndex = lua_gettop(L) - fromEnd;
    if (lua_type(L, bufferIndex) == LUA_TLIGHTUSERDATA) return SIZE_MAX / 2;
    return static_cast<const char*>(lua_touserdata(L, bufferIndex)) + lua_rawlen(L, bufferIndex) - at;
}

template <typename T>
int GetNumber(lua_State* L) {
    T value;
    std::memcpy(&value, Access(L, 1, sizeof(T)), sizeof(T));
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int GetBoolean(lua_State* L) {
    uint32_t value;
    std::memcpy(&value, Access(L, 1, sizeof value), sizeof value);
    lua_pushboolean(L, value != 0);
    return 1;
}

int GetWString(lua_State* L) {
    const char* at = Access(L, 1, sizeof(wchar_t));
    pym::PushText(L, pym::WideBlockText(at, Remaining(L, 1, at)));
    return 1;
}

int GetAString(lua_State* L) {
    const char* at = Access(L, 1, 1);
    pym::PushText(L, pym::AnsiToWide(pym::AnsiBlockText(at, Remaining(L, 1, at))));
    return 1;
}

int GetPointer(lua_State* L) {
    lua_pushlightuserdata(L, Access(L, 1, 0));
    return 1;
}

template <typename T, bool Unsigned>
int SetNumber(lua_State* L) {
    const uint32_t value = Unsigned ? pym::LuaToUInt32(L, -1) : static_cast<uint32_t>(pym::LuaToInt32(L, -1));
    const T stored = static_cast<T>(value);  // the low bits
    std::memcpy(Access(L, 2, sizeof(T)), &stored, sizeof(T));
    return 0;
}

int SetBoolean(lua_State* L) {
    const uint32_t value = lua_toboolean(L, -1) ? 1 : 0;
    std::memcpy(Access(L, 2, sizeof value), &value, sizeof value);
    return 0;
}

// Copies the value's whole block (terminator and tail included); a value that is no full userdata copies nothing.
int SetBlock(lua_State* L) {
    const size_t size = lua_type(L, -1) == LUA_TUSERDATA ? lua_rawlen(L, -1) : 0;
    char* at = Access(L, 2, size);
    if (size) std::memcpy(at, lua_touserdata(L, -1), size);
    return 0;
}

int SetPointer(lua_State* L) {
    const uint32_t value = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    std::memcpy(Access(L, 2, sizeof value), &value, sizeof value);
    return 0;
}

const luaL_Reg kBufferMethods[] = {
    {"OffsetGetAsInt32", GetNumber<int32_t>},
    {"OffsetGetAsUInt32", GetNumber<uint32_t>},
    {"OffsetGetAsInt16", GetNumber<int16_t>},
    {"OffsetGetAsUInt16", GetNumber<uint16_t>},
    {"OffsetGetAsInt8", GetNumber<int8_t>},
    {"OffsetGetAsUInt8", GetNumber<uint8_t>},
    {"OffsetGetAsWString", GetWString},
    {"OffsetGetAsAString", GetAString},
    {"OffsetGetAsBoolean", GetBoolean},
    {"OffsetGetAsPointer", GetPointer},
    {"OffsetSetAsInt32", SetNumber<int32_t, false>},
    {"OffsetSetAsUInt32", SetNumber<uint32_t, true>},
    {"OffsetSetAsInt16", SetNumber<int16_t, false>},
    {"OffsetSetAsUInt16", SetNumber<uint16_t, true>},
    {"OffsetSetAsInt8", SetNumber<int8_t, false>},
    {"OffsetSetAsUInt8", SetNumber<uint8_t, true>},
    {"OffsetSetAsWString", SetBlock},
    {"OffsetSetAsAString", SetBlock},
    {"OffsetSetAsBoolean", SetBoolean},
    {"OffsetSetAsPointer", SetPointer},
    {nullptr, nullptr},
};

const luaL_Reg kModuleMethods[] = {{"UnLoad", UnLoad}, {"Get", Get}, {nullptr, nullptr}};

// A type's metatable whose functions are its values' methods, and its library table.
int OpenType(lua_State* L, const char* meta, const luaL_Reg* methods, const char* constructor, lua_CFunction make) {
    luaL_newmetatable(L, meta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_setfuncs(L, methods, 0);
    lua_pop(L, 1);
    const luaL_Reg library[] = {{constructor, make}, {nullptr, nullptr}};
    luaL_newlib(L, library);
    return 1;
}

}  // namespace

int luaopen_RawBuffer(lua_State* L) { return OpenType(L, kRawBufferMetaTable, kBufferMethods, "New", NewBuffer); }
int luaopen_DllManager(lua_State* L) { return OpenType(L, kDllManagerMetaTable, kModuleMethods, "Load", Load); }

void OpenGLibTab(lua_State* L) {
    lua_newtable(L);
    luaL_newmetatable(L, kGlobalLibTableMetaTable);
    lua_pushcfunction(L, LoadIntoTable);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "GLibTab");
}
