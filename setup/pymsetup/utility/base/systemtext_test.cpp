// The system text readers: the growing buffer under both ways of saying "too small", and what they read.
#include "systemtext.h"

#include <gtest/gtest.h>

#include <string>

#include "paths.h"

namespace {

// A system call that hands out `text`, saying "too small" the way `needsSize` tells: with the size it needs (as
// GetTempPathW) or by filling the buffer truncated (as GetModuleFileNameW).
DWORD Fill(const std::wstring& text, bool needsSize, wchar_t* buffer, DWORD size) {
    if (text.size() < size) {
        text.copy(buffer, text.size());
        buffer[text.size()] = L'\0';
        return static_cast<DWORD>(text.size());
    }
    if (needsSize) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, size - 1);
    buffer[size - 1] = L'\0';
    return size;
}

TEST(SystemText, GrowingBufferReadsTheWholeText) {
    const struct {
        size_t length;
        bool needsSize;
    } cases[] = {
        {0, true},  // empty reads as empty
        {5, true},
        {MAX_PATH, false},     // just fits the first buffer
        {MAX_PATH + 1, true},  // the first buffer, with no room for the terminator
        {MAX_PATH + 1, false},
        {5000, true},
        {5000, false},
    };
    for (const auto& c : cases) {
        std::wstring text(c.length, L'x');
        for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<wchar_t>(L'a' + i % 26);
        const std::wstring read =
            pym::GrowingText([&](wchar_t* buffer, DWORD size) { return Fill(text, c.needsSize, buffer, size); });
        EXPECT_EQ(read, text) << c.length << L" " << c.needsSize;
    }
}

TEST(SystemText, FailedCallReadsAsEmpty) {
    EXPECT_EQ(pym::GrowingText([](wchar_t*, DWORD) { return DWORD{0}; }), L"");
}

TEST(SystemText, ModulePathNamesTheLoadedModule) {
    wchar_t path[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(pym::ModulePath(), std::wstring(path, length));
    EXPECT_TRUE(pym::SameName(pym::FileNameOf(pym::ModulePath(GetModuleHandleW(L"kernel32.dll"))), L"kernel32.dll"));
}

TEST(SystemText, TempFolderIsAnExistingFolderWithItsSeparator) {
    const std::wstring temp = pym::TempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    EXPECT_TRUE(GetFileAttributesW(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    wchar_t buffer[4096] = {};
    EXPECT_EQ(temp, std::wstring(buffer, GetTempPathW(4096, buffer)));
}

TEST(SystemText, ExpandedTextReadsALongExpansionWhole) {
    const std::wstring value(3000, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(L"PYM_SYSTEMTEXT_TEST", value.c_str()));
    const struct {
        const wchar_t* text;
        std::wstring expanded;
    } cases[] = {
        {L"plain text", L"plain text"},
        {L"", L""},
        {L"<%PYM_SYSTEMTEXT_TEST%>", L"<" + value + L">"},
        {L"%PYM_SYSTEMTEXT_UNSET%", L"%PYM_SYSTEMTEXT_UNSET%"},  // an unknown name stays as written
    };
    for (const auto& c : cases) EXPECT_EQ(pym::ExpandedText(c.text), c.expanded) << c.text;
    SetEnvironmentVariableW(L"PYM_SYSTEMTEXT_TEST", nullptr);
}

}  // namespace
