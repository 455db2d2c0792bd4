// A Lua state of the builder's own: one owner, a memory ceiling, and Lua's error lines turned into diagnostics.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "lua.h"

namespace pymbuild {

struct LuaStateCloser {
    void operator()(lua_State* L) const;
};
using LuaStatePtr = std::unique_ptr<lua_State, LuaStateCloser>;

// A state without libraries whose allocations stop at memoryLimit bytes (Lua then reports "not enough memory");
// null if even the state itself cannot be made.
LuaStatePtr NewLuaState(size_t memoryLimit);

// The chunk name the builder loads every source under: its messages then read "<tag>:LINE: text".
extern const char kLuaChunkName[];

// The source text of a Lua file as the engine's luac reads it: up to a Ctrl-Z, without a UTF-8 byte-order mark
// and a first line starting with '#' (the line's end kept, so line numbers stay). Null after a diagnostic if it cannot be read or is a
// precompiled chunk rather than source.
std::optional<std::string> ReadLuaSource(const std::filesystem::path& path, const std::string& shown,
                                         Diagnostics& diagnostics);

// Loads the source as a text chunk onto the stack; false after its diagnostics (the error is popped).
bool LoadLuaSource(lua_State* L, const std::string& source, const std::string& shown, Diagnostics& diagnostics);

// Adds Lua's error message as the diagnostic "file:LINE: text" (the line Lua names, or 0 without one).
void AddLuaError(Diagnostics& diagnostics, const std::string& file, const std::string& message);

}  // namespace pymbuild
