// Quoting gives every argument back unchanged through the system's own splitting.
#include "commandline.h"

#include <gtest/gtest.h>

// Checks quoting in two ways: a round trip through the system parser, and exact quoted strings.
// The round trip covers an empty argument, trailing backslashes, embedded quotes, line breaks and
// non-ASCII text.
TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
    const std::vector<std::wstring> arguments = {L"C:\\Program Files (x86)\\Uninstall.exe",
                                                 L"",
                                                 L"plain",
                                                 L"with space",
                                                 L"say \"hi\"",
                                                 L"trailing\\",
                                                 L"C:\\dir with space\\",
                                                 L"back\\\\\"slash",
                                                 L"\\\\server\\share",
                                                 L"行\r\n二\t\"\\"};
    EXPECT_EQ(pym::SplitCommandLine(pym::JoinCommandLine(arguments).c_str()), arguments);
}

TEST(CommandLine, QuotesDoubleOnlyBackslashesBeforeAQuote) {
    EXPECT_EQ(pym::QuoteArgument(L"a\\b"), L"\"a\\b\"");
    EXPECT_EQ(pym::QuoteArgument(L"a\\"), L"\"a\\\\\"");
    // The single backslash stands before a quote here, so it is doubled and one more escapes the
    // quote: three in all.
    EXPECT_EQ(pym::QuoteArgument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
}
