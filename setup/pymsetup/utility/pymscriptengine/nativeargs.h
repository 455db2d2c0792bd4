// Reading script arguments the way every native does: UTF-8 text, expanded paths, resource ids, flags.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ownresource.h"

struct lua_State;

namespace pym {

// Text of an argument (a number gives its text); missing or other types read as empty.
std::wstring ArgText(lua_State* L, int index);
// Environment references expanded into a 260-unit buffer; empty when the result does not fit.
std::wstring ExpandPath(const std::wstring& text);
// A number, or a string that converts to one.
bool ArgIsNumber(lua_State* L, int index);
// Only a boolean true.
bool ArgIsTrue(lua_State* L, int index);

// Pushes one boolean result; returns the result count.
int PushResult(lua_State* L, bool ok);

// Pushes text as a UTF-8 string.
void PushText(lua_State* L, const std::wstring& text);

// A resource of the program's own module by name or 16-bit id (a number or numeric string argument).
std::optional<ResourceView> LoadOwnResource(lua_State* L, int nameIndex, const std::wstring& type);

}  // namespace pym
