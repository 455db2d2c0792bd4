// Script numbers to 32-bit integers: the rounding and range rules of the Windows build, pinned at the edges.
#include "luanumber.h"

#include <lauxlib.h>
#include <lua.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(LuaNumber, SignedConversionRoundsHalfToEvenAndSaturatesToIndefinite) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {2.4999, 2},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {2147483647.5, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {3000000000.0, INT32_MIN},
        {4294967295.0, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(pym::DoubleToInt32(c.in), c.out) << c.in;
}

// The value passes through a 64-bit integer and keeps its low half: 4294967297.5 rounds to
// 4294967298 and leaves 2, and -1 leaves all 32 bits set. 1e20 does not fit 64 bits and gives 0.
TEST(LuaNumber, UnsignedConversionIsTheRoundedValueModulo2To32) {
    const struct {
        double in;
        uint32_t out;
    } cases[] = {
        {3000000000.0, 3000000000u},
        {4294967295.0, 4294967295u},
        {4294967296.0, 0u},
        {4294967297.5, 2u},
        {-1.0, 4294967295u},
        {2.5, 2u},
        {1e20, 0u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(pym::DoubleToUInt32(c.in), c.out) << c.in;
}

TEST(LuaNumber, StackValuesConvertNumbersAndNumericStringsOnly) {
    lua_State* L = luaL_newstate();
    lua_pushnumber(L, 3000000000.0);
    lua_pushstring(L, "42");
    lua_pushstring(L, "forty");
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    // The same slot is read both ways, since 3000000000 overflows the signed range but fits the
    // unsigned one.
    EXPECT_EQ(pym::LuaToInt32(L, 1), INT32_MIN);
    EXPECT_EQ(pym::LuaToUInt32(L, 1), 3000000000u);
    EXPECT_EQ(pym::LuaToInt32(L, 2), 42);
    for (int i = 3; i <= 6; ++i) {  // 6 is past the top
        EXPECT_EQ(pym::LuaToInt32(L, i), 0) << i;
        EXPECT_EQ(pym::LuaToUInt32(L, i), 0u) << i;
    }
    lua_close(L);
}
