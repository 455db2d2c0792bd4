// Argument reading shared by the native script functions.
#include "nativeargs.h"

#include <lua.h>

#include "luanumber.h"
#include "systemtext.h"
#include "textconv.h"

namespace pym {

std::wstring ArgText(lua_State* L, int index) {
    if (index > lua_gettop(L)) return {};
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
    size_t length = 0;
    // Converts a number in place, so that stack slot holds a string afterwards. The length is
    // taken along so that embedded zeros do not cut the text.
    const char* text = lua_tolstring(L, index, &length);
    return Utf8ToWide(std::string_view(text, length));
}

std::wstring ExpandPath(const std::wstring& text) {
    std::wstring expanded = ExpandedText(text);
    // 259 units pass and 260 do not, because the terminator needs the last place.
    if (expanded.size() >= MAX_PATH) return {};
    return expanded;
}

bool ArgIsNumber(lua_State* L, int index) { return index <= lua_gettop(L) && lua_isnumber(L, index); }

bool ArgIsTrue(lua_State* L, int index) {
    // The type test comes first because lua_toboolean alone would also accept 0 or any string.
    return index <= lua_gettop(L) && lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
}

int PushResult(lua_State* L, bool ok) {
    lua_pushboolean(L, ok ? 1 : 0);
    return 1;
}

void PushText(lua_State* L, const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

std::optional<ResourceView> LoadOwnResource(lua_State* L, int nameIndex, const std::wstring& type) {
    // Both 101 and "101" select id 101; the cast keeps the low 16 bits, so 65637 selects 101 too.
    if (ArgIsNumber(L, nameIndex))
        return OwnResource(type.c_str(), MAKEINTRESOURCEW(static_cast<WORD>(LuaToUInt32(L, nameIndex))));
    return OwnResource(type.c_str(), ArgText(L, nameIndex).c_str());
}

}  // namespace pym
