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

TEST(CommandLineOptions, NsisSwitchesOnlyWhereTheEditionTakesThem) {
    const std::wstring exe = L"\"C:\\Users\\u\\Downloads\\Acme Setup.exe\" ";
    const std::optional<std::wstring> none;
    const struct {
        std::wstring line;
        bool nsis;
        std::optional<std::wstring> silent, path;
    } cases[] = {
        {exe + L"/S /D=C:\\Program Files\\Acme", true, L"true", L"C:\\Program Files\\Acme"},
        {exe + L"/S /D=C:\\Program Files\\Acme", false, none, none},  // the product's options alone
        {exe + L"/D=C:\\Some Folder\\App  ", true, none, L"C:\\Some Folder\\App"},
        {exe + L"/S", true, L"true", none},
        {exe + L"/s", true, none, none},  // case-sensitive, as NSIS
        {exe + L"/d=C:\\App", true, none, none},
        {exe + L"/SD=C:\\App /S/x", true, none, none},  // a word of its own
        {exe + L"/S /D=", true, L"true", none},         // an empty /D= names no folder
        {exe + L"/InstallPath C:\\Mine /D=", true, none, L"C:\\Mine"},
        {exe + L"/D=C:\\App /S", true, none, L"C:\\App /S"},  // not last: the rest is the folder
        {exe + L"/D=C:\\App /InstallSlience true", true, none, L"C:\\App /InstallSlience true"},
        {exe + L"/D=\"C:\\My App\"", true, none, L"\"C:\\My App\""},                // no quotes: taken as they are
        {exe + L"/InstallPath D:\\Mine /D=E:\\Theirs", true, none, L"E:\\Theirs"},  // /D= wins
        {exe + L"/InstallSlience false /S", true, L"true", none},                   // /S wins
        // A quoted "/S" is no switch (and the product's own reading cuts the value at its slash).
        {exe + L"/InstallPath \"D:\\a /S b\"", true, none, L"\"D:\\a"},
        {exe + L"/InstallSlience true /InstallPath D:\\Mine", true, L"true", L"D:\\Mine"},
        {L"C:\\Setup.exe /S", true, L"true", none},
        {L"/S", true, L"true", none},  // no program path before it
        {L"\"C:\\dir /S\\Setup.exe\" /D=C:\\App", true, none, L"C:\\App"},
    };
    for (const auto& c : cases) {
        CommandLineOptions options;
        options.Parse(c.line, c.nsis);
        EXPECT_EQ(options.Find(L"InstallSlience"), c.silent) << c.line << L" nsis=" << c.nsis;
        EXPECT_EQ(options.Find(L"InstallPath"), c.path) << c.line << L" nsis=" << c.nsis;
        EXPECT_EQ(options.Text(), c.line);
    }
}
