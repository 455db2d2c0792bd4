// One conversion of script numbers to integers for the whole engine (instead of lua_tointegerx).
#include "luanumber.h"

#include <lua.h>

#include <cmath>

namespace pym {

int32_t DoubleToInt32(double value) {
    // nearbyint rounds with the current mode: to nearest, ties to even.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;  // also NaN
    return static_cast<int32_t>(rounded);
}

uint32_t DoubleToUInt32(double value) {
    const double rounded = std::nearbyint(value);
    // The 64-bit integer conversion gives its "indefinite" value out of range, whose low half is 0.
    if (!(rounded > -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded)));
}

int32_t LuaToInt32(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    return isNumber ? DoubleToInt32(n) : 0;
}

uint32_t LuaToUInt32(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    return isNumber ? DoubleToUInt32(n) : 0;
}

}  // namespace pym
