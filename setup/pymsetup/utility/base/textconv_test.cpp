// Conversions across the script boundary: UTF-8 both ways, and the ANSI code page of a Chinese system.
#include "textconv.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(TextConv, Utf8RoundTripKeepsEveryCharacter) {
    const std::wstring wide = L"Vela壁纸 C:\\Program Files (x86)\\Quorvex \U0001F600";
    const std::string utf8 = pym::WideToUtf8(wide);
    EXPECT_EQ(utf8, "Vela\xE5\xA3\x81\xE7\xBA\xB8 C:\\Program Files (x86)\\Quorvex \xF0\x9F\x98\x80");
    EXPECT_EQ(pym::Utf8ToWide(utf8), wide);
    EXPECT_EQ(pym::Utf8ToWide(""), L"");
    EXPECT_EQ(pym::WideToUtf8(L""), "");
}

TEST(TextConv, AnsiIsTheChineseCodePageOnTheProductsSystems) {
    if (GetACP() != 936) GTEST_SKIP() << "test machine runs another code page";
    EXPECT_EQ(pym::WideToAnsi(L"壁纸"), "\xB1\xDA\xD6\xBD");
    EXPECT_EQ(pym::AnsiToWide("\xB1\xDA\xD6\xBD"), L"壁纸");
}
