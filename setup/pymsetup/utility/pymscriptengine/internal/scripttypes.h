// AString and WString: script userdata holding zero-terminated ANSI or UTF-16 text for native calls.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

namespace pym {

constexpr char kAStringMetaTable[] = "AStringMetaTable";
constexpr char kWStringMetaTable[] = "WStringMetaTable";

// Text of a block up to its terminator, never read past the block's end.
std::wstring WideBlockText(const void* block, size_t bytes);
std::string AnsiBlockText(const void* block, size_t bytes);

// A script value as text: strings and numbers from UTF-8, AString/WString payloads; anything else is empty.
std::wstring ToWideText(lua_State* L, int index);
std::string ToAnsiText(lua_State* L, int index);

}  // namespace pym
