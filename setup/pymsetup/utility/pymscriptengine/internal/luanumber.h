// Script numbers to 32-bit integers as the x87 conversion does it: round half to even, out of range 0x80000000.
#pragma once

#include <cstdint>

struct lua_State;

namespace pym {

int32_t DoubleToInt32(double value);
uint32_t DoubleToUInt32(double value);

// Reads a stack value as a number first (numeric strings convert); anything else gives 0.
int32_t LuaToInt32(lua_State* L, int index);
uint32_t LuaToUInt32(lua_State* L, int index);

}  // namespace pym
