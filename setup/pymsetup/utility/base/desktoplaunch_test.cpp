// The command line of the launch through the shell process.
#include "desktoplaunch.h"

#include <gtest/gtest.h>

namespace {

// Checks the exact text ShellProcessCommand returns, which is three quoted parts with one space
// between them, or an empty string when a part holds a quote; no program is started.
TEST(ShellProcessCommand, QuotesTheProgramAndTheParameters) {
    EXPECT_EQ(pym::ShellProcessCommand(L"C:\\windows\\explorer.exe", L"C:\\Program Files (x86)\\A\\a.exe", L"/menu"),
              L"\"C:\\windows\\explorer.exe\" \"C:\\Program Files (x86)\\A\\a.exe\" \"/menu\"");
    // Empty parameters still stand as an empty quoted argument.
    EXPECT_EQ(pym::ShellProcessCommand(L"C:\\windows\\explorer.exe", L"C:\\a.exe", L""),
              L"\"C:\\windows\\explorer.exe\" \"C:\\a.exe\" \"\"");
}

TEST(ShellProcessCommand, RefusesAQuoteInAnyPart) {
    // Each row puts the quote in a different part (program, parameters, explorer path) and keeps
    // the other two valid, so a check missing for one part fails on its own row.
    const struct {
        const wchar_t* explorer;
        const wchar_t* program;
        const wchar_t* parameters;
    } cases[] = {
        {L"C:\\windows\\explorer.exe", L"C:\\a.exe\" \"C:\\evil.exe", L""},
        {L"C:\\windows\\explorer.exe", L"C:\\a.exe", L"x\" \"C:\\evil.exe"},
        {L"C:\\win\"dows\\explorer.exe", L"C:\\a.exe", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(pym::ShellProcessCommand(c.explorer, c.program, c.parameters), L"");
}

}  // namespace
