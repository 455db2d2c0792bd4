// AString and WString: fixed-size text blocks with indexing, length, text form, joining and comparison.
#include "scripttypes.h"

#include <windows.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstring>

#include "luanumber.h"
#include "nativeargs.h"
#include "natives.h"
#include "textconv.h"

namespace pym {

// Gives Lua scripts two mutable text types, one of char units and one of wchar_t units, each a
// userdata that holds nothing but its units. One set of templates serves both, with AnsiType and
// WideType supplying the unit, the metatable and the conversions. Script values become text
// through ToAnsiText or ToWideText, and new values are made by PushBlock. A block's capacity is
// the size of its userdata while its text ends at the first zero, so readers stop at whichever
// comes first. Open registers the metatable that PushBlock attaches and TestBlock looks for, so it
// has to run before the first value is made.
std::wstring WideBlockText(const void* block, size_t bytes) {
    const auto* units = static_cast<const wchar_t*>(block);
    // A null block counts as zero units, and an odd last byte is dropped: 5 bytes give 2 units.
    const size_t count = block ? bytes / sizeof(wchar_t) : 0;
    size_t length = 0;
    while (length < count && units[length] != L'\0') ++length;
    return std::wstring(units ? units : L"", length);
}

std::string AnsiBlockText(const void* block, size_t bytes) {
    const auto* chars = static_cast<const char*>(block);
    // strnlen stops at the block's end, so a block without a terminator is not read past it.
    return std::string(chars ? chars : "", block ? strnlen(chars, bytes) : 0);
}

namespace {

// Text from a Lua string or number, cut at an embedded zero as a copy into a block would cut it.
std::wstring LuaText(lua_State* L, int index) {
    std::wstring text = ArgText(L, index);
    // Without a zero, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find(L'\0'));
}

// A view that owns nothing: Lua keeps the memory, so it is good only while the value is still
// reachable, as it is on the stack during a call.
template <typename Char>
struct Block {
    Char* units = nullptr;
    size_t count = 0;  // units in the block, terminator included
};

// The two types differ only in their unit, metatable and conversions.
struct AnsiType {
    using Char = char;
    using Text = std::string;
    static constexpr const char* kMeta = kAStringMetaTable;
    static Text FromValue(lua_State* L, int index) { return ToAnsiText(L, index); }
    static Text FromBlock(const Block<Char>& b) { return AnsiBlockText(b.units, b.count); }
    static std::wstring Wide(const Text& text) { return AnsiToWide(text); }
    static Text FromWide(const std::wstring& text) { return WideToAnsi(text); }
    // A byte of 0x80 and above widens as a signed value (U+FF80 to U+FFFF).
    static wchar_t UnitToWide(Char unit) { return static_cast<wchar_t>(static_cast<signed char>(unit)); }
    static int Compare(const Text& a, const Text& b) { return lstrcmpA(a.c_str(), b.c_str()); }
};

struct WideType {
    using Char = wchar_t;
    using Text = std::wstring;
    static constexpr const char* kMeta = kWStringMetaTable;
    static Text FromValue(lua_State* L, int index) { return ToWideText(L, index); }
    static Text FromBlock(const Block<Char>& b) { return WideBlockText(b.units, b.count * sizeof(Char)); }
    static std::wstring Wide(const Text& text) { return text; }
    static Text FromWide(const std::wstring& text) { return text; }
    static wchar_t UnitToWide(Char unit) { return unit; }
    static int Compare(const Text& a, const Text& b) { return lstrcmpW(a.c_str(), b.c_str()); }
};

template <typename Type>
Block<typename Type::Char> TestBlock(lua_State* L, int index) {
    // Stays null with a count of 0 when the value is not a block of this type; callers rely on
    // that instead of raising a Lua error.
    Block<typename Type::Char> block;
    if (void* payload = luaL_testudata(L, index, Type::kMeta)) {
        block.units = static_cast<typename Type::Char*>(payload);
        // The capacity is not stored anywhere: it is the userdata's byte size divided by the unit
        // size.
        block.count = lua_rawlen(L, index) / sizeof(typename Type::Char);
    }
    return block;
}

// A new value of `units` characters (at least the text and its terminator), zero-filled, holding the text.
template <typename Type>
void PushBlock(lua_State* L, const typename Type::Text& text, size_t units) {
    using Char = typename Type::Char;
    void* payload = lua_newuserdata(L, units * sizeof(Char));
    // The zero fill also supplies the terminator, as only the text's own units are copied over it.
    std::memset(payload, 0, units * sizeof(Char));
    std::memcpy(payload, text.data(), text.size() * sizeof(Char));
    luaL_setmetatable(L, Type::kMeta);
}

// With a size alone, the result is an empty block of that many units, or nil for a size below 1.
// With a text, the size is only a minimum.
template <typename Type>
int New(lua_State* L) {
    const int32_t size = LuaToInt32(L, 1);
    typename Type::Text text;
    if (lua_gettop(L) <= 1) {
        if (size < 1) {
            lua_pushnil(L);
            return 1;
        }
    } else {
        text = Type::FromValue(L, 2);
    }
    const size_t length = text.size();
    // New(10, "hello") gets 10 units; New(5, "hello") gets 6, as 5 leaves no room for the
    // terminator. The test for a positive size comes first because a negative one would turn huge
    // as size_t.
    PushBlock<Type>(L, text, size > 0 && static_cast<size_t>(size) > length ? size : length + 1);
    return 1;
}

// Positions count from 0. For New(4, "ab"), 0 and 1 give the characters, 2 and 3 give empty text
// and 4 gives nil.
template <typename Type>
int Index(lua_State* L) {
    const auto block = TestBlock<Type>(L, 1);
    const int32_t position = LuaToInt32(L, 2);
    // Positions outside the block have no character.
    if (position < 0 || static_cast<size_t>(position) >= block.count) {
        lua_pushnil(L);
        return 1;
    }
    const typename Type::Char unit = block.units[position];
    PushText(L, unit ? std::wstring(1, Type::UnitToWide(unit)) : std::wstring());
    return 1;
}

// Replaces one unit inside the current text and so cannot lengthen it. In a block holding "abc"
// only positions 1 and 2 can change, and assigning "xyz" to 2 gives "abx". Other assignments are
// ignored without an error; a value that is no block has length 0 and ends up there too.
template <typename Type>
int NewIndex(lua_State* L) {
    const auto block = TestBlock<Type>(L, 1);
    const int32_t position = LuaToInt32(L, 2);
    const typename Type::Text text = Type::FromWide(ArgText(L, 3));
    // Position 0, the terminator and the block beyond it are never written.
    if (position >= 1 && static_cast<size_t>(position) < Type::FromBlock(block).size() && !text.empty())
        block.units[position] = text[0];
    return 0;
}

// The length of the text, not the capacity: 5 for New(10, "hello"). An AString counts bytes, so a
// double-byte character counts twice.
template <typename Type>
int Length(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(Type::FromBlock(TestBlock<Type>(L, 1)).size()));
    return 1;
}

template <typename Type>
int ToString(lua_State* L) {
    PushText(L, Type::Wide(Type::FromBlock(TestBlock<Type>(L, 1))));
    return 1;
}

// Lua calls this when either operand is a block, so the other may be a plain string or number. The
// result has just enough room for the joined text, whatever the capacity of the operands.
template <typename Type>
int Concat(lua_State* L) {
    const typename Type::Text text = Type::FromValue(L, 1) + Type::FromValue(L, 2);
    PushBlock<Type>(L, text, text.size() + 1);
    return 1;
}

template <typename Type>
int Equal(lua_State* L) {
    const auto a = TestBlock<Type>(L, 1);
    const auto b = TestBlock<Type>(L, 2);
    // Spare capacity plays no part, since only the texts up to their terminators are compared. A
    // value of another type leaves its view null and makes the result false.
    lua_pushboolean(L, a.units && b.units && Type::Compare(Type::FromBlock(a), Type::FromBlock(b)) == 0);
    return 1;
}

template <typename Type>
int Open(lua_State* L) {
    static const luaL_Reg operators[] = {
        {"__index", Index<Type>},   {"__newindex", NewIndex<Type>},
        {"__len", Length<Type>},    {"__tostring", ToString<Type>},
        {"__concat", Concat<Type>}, {"__eq", Equal<Type>},
        {nullptr, nullptr},
    };
    static const luaL_Reg library[] = {{"New", New<Type>}, {nullptr, nullptr}};
    luaL_newmetatable(L, Type::kMeta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_setfuncs(L, operators, 0);
    // The registry keeps the metatable under its name, so it can leave the stack; only the library
    // table with New is returned.
    lua_pop(L, 1);
    luaL_newlib(L, library);
    return 1;
}

}  // namespace

// A block of the other type is converted and one of this type is read as it is. Anything else,
// such as nil or a table, gives an empty text.
std::wstring ToWideText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return LuaText(L, index);
    if (const auto a = TestBlock<AnsiType>(L, index); a.units) return AnsiToWide(AnsiType::FromBlock(a));
    return WideType::FromBlock(TestBlock<WideType>(L, index));
}

// The mirror of ToWideText; strings and numbers also take the way through wide text before they
// become ANSI.
std::string ToAnsiText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return WideToAnsi(LuaText(L, index));
    if (const auto w = TestBlock<WideType>(L, index); w.units) return WideToAnsi(WideType::FromBlock(w));
    return AnsiType::FromBlock(TestBlock<AnsiType>(L, index));
}

}  // namespace pym

int luaopen_AString(lua_State* L) { return pym::Open<pym::AnsiType>(L); }
int luaopen_WString(lua_State* L) { return pym::Open<pym::WideType>(L); }
