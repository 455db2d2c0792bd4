// Command-line parsing: pieces at '/', names up to the first space, trimmed and unquoted values.
#include "commandlineoptions.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::optional<std::wstring> Option(const std::wstring& line, const std::wstring& name) {
    CommandLineOptions options;
    options.Parse(line);
    return options.Find(name);
}

}  // namespace

TEST(CommandLineOptions, ParsesValuesAsTheProductsOtherProgramsWriteThem) {
    const std::wstring exe = L"\"C:\\Users\\u\\Downloads\\PymInstaller.exe\" ";
    const struct {
        std::wstring line, name;
        std::optional<std::wstring> value;
    } cases[] = {
        {exe + L"/InstallPath \"D:\\My Apps\\Vela\" /InstallSlience true", L"InstallPath", L"D:\\My Apps\\Vela"},
        {exe + L"/InstallPath \"D:\\My Apps\\Vela\" /InstallSlience true", L"InstallSlience", L"true"},
        {exe + L"/InstallSlience", L"InstallSlience", L""},
        {exe + L"/InstallSlience   ", L"InstallSlience", L""},
        {exe + L"/InstallSlience TRUE", L"InstallSlience", L"TRUE"},
        {exe + L"/InstallListenWnd 1234 /InstallListenWnd 99", L"InstallListenWnd", L"99"},  // later one wins
        {exe + L"/InstallPath D:\\a/b", L"InstallPath", L"D:\\a"},                           // cut at '/'
        {exe + L"/InstallPath D:\\a/b", L"b", L""},
        {exe + L"//InstallPath  x //", L"InstallPath", L"x"},
        {exe + L"/InstallPath \t\"x\"\r\n", L"InstallPath", L"x"},
        {exe + L"/InstallPath \x1e"
               L"x\x1f",
         L"InstallPath",
         L"\x1e"
         L"x\x1f"},                                         // codes 30, 31 stay
        {exe + L"/InstallPath \"", L"InstallPath", L"\""},  // one quote is kept
        {exe + L"/InstallPath \"\"", L"InstallPath", L""},
        {exe + L"/InstallPath a\"b\"", L"InstallPath", L"a\"b\""},
        {exe + L"/installpath x", L"InstallPath", std::nullopt},  // names are case-sensitive
        {exe + L"/InstallPath x", L"Install", std::nullopt},
        {L"", L"InstallPath", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Option(c.line, c.name), c.value) << c.line << L" -> " << c.name;
}

TEST(CommandLineOptions, FirstPieceIsTheProgramPathAndTextIsKept) {
    CommandLineOptions options;
    const std::wstring line = L"\"C:\\Setup.exe\" /InstallSlience true";
    options.Parse(line);
    EXPECT_EQ(options.Find(L"\"C:\\Setup.exe\""), std::wstring());
    EXPECT_EQ(options.Text(), line);
}
