// The script-visible library: standard libraries, script types, GLibTab and the Lua_* natives, in fixed order.
#pragma once

struct lua_State;

namespace pym {

// Fills the global environment of a new state (leaves the stack as it found it).
void OpenNativeLibrary(lua_State* L);

}  // namespace pym
