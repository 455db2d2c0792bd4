// The trace line buffer: "xm " prefix, printf formatting of wide and narrow texts, cut at 1024 units.
#include "debugtrace.h"

#include <gtest/gtest.h>

TEST(DebugTrace, LineStartsWithPrefixAndFormatsArguments) {
    EXPECT_EQ(pym::FormatTraceLine(L"LoadResource failed. Type : %ls ID : %ls\r\n", L"LUA", L"GLOBAL_VAR.LUAC"),
              L"xm LoadResource failed. Type : LUA ID : GLOBAL_VAR.LUAC\r\n");
    EXPECT_EQ(pym::FormatTraceLine(L"xm err:%d\r\n", 1813), L"xm xm err:1813\r\n");
    EXPECT_EQ(pym::FormatTraceLine(L"%ls", L"壁纸"), L"xm 壁纸");
}

TEST(DebugTrace, LongTextIsCutAtTheBufferEnd) {
    const std::wstring longText(5000, L'a');
    const std::wstring line = pym::FormatTraceLine(L"%ls", longText.c_str());
    ASSERT_EQ(line.size(), pym::kTraceBufferUnits - 1);
    EXPECT_EQ(line.substr(0, 3), L"xm ");
    EXPECT_EQ(line.find_first_not_of(L'a', 3), std::wstring::npos);
}
