// The edition resource as the engine reads it: entries in order, in UTF-16LE, each ended by a NUL.
#include "editionresource.h"

#include <gtest/gtest.h>

namespace pymbuild {

// Checks the resource bytes, the refusals, the key lists and the manifest rewrite against literal
// expectations. The first test builds the expected UTF-16 text itself, with the version marker in
// front, and compares it unit by unit with the bytes. The refusal and manifest tests run tables of
// cases, in which the exact reason text matters as much as the failure. The key test pins the
// count and both ends of the macro-built list, so a change to that table shows up here.
TEST(EditionResource, EntriesInOrderAsUtf16) {
    std::string error;
    const auto bytes = EditionResourceBytes({{"install_folder", "Acme"}, {"text.window_title", "%s 安装"}}, error);
    ASSERT_TRUE(bytes) << error;
    std::u16string expected;
    for (const char16_t* entry : {u"pym-edition=1", u"install_folder=Acme", u"text.window_title=%s 安装"})
        expected += std::u16string(entry) + u'\0';
    // Asserted before the loop, which reads two bytes per expected unit and would otherwise run
    // past a shorter result.
    ASSERT_EQ(bytes->size(), expected.size() * 2);
    // Unit i has its low byte at 2 * i and its high byte after it: 'p' (0x70) is stored as 70 00.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8), expected[i]) << i;
}

TEST(EditionResource, WhatTheFormatCannotCarryIsRefused) {
    // The explicit length 3 keeps the NUL inside the string; a plain literal would end at "x". The
    // byte 0xFF can start no UTF-8 sequence.
    const struct {
        std::string key, value, reason;
    } cases[] = {
        {"a=b", "v", "a key the edition cannot carry: \"a=b\""},
        {"", "v", "a key the edition cannot carry: \"\""},
        {"k", std::string("x\0y", 3), "a NUL character in: k=" + std::string("x\0y", 3)},
        {"k", "\xff", "not UTF-8: k=\xff"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(EditionResourceBytes({{c.key, c.value}}, error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
}

TEST(EditionResource, KeysAreTheEnginesOwn) {
    const std::vector<std::string> keys = EditionEntryKeys();
    // Adding or removing an entry key means changing this count, and the checks below if the first
    // or last key moves.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys.front(), "install_folder");
    EXPECT_EQ(keys.back(), "install_number_url");
    EXPECT_EQ(EditionTextKey("progress"), "text.progress");
    EXPECT_EQ(EditionSettingKeys(), (std::vector<std::string>{"scope", "nsis-switches"}));
}

TEST(EditionResource, AsInvokerManifestChangesTheLevelAlone) {
    // The tail holds no quote, so the case with an unclosed level value finds no closing quote
    // anywhere and is refused.
    const std::string head = "<assembly><trustInfo><security><requestedPrivileges>\n";
    const std::string tail = "\n</requestedPrivileges></security></trustInfo><dpiAware>true/pm</dpiAware></assembly>";
    // An empty reason marks a case that must succeed; the others leave lowered empty because it is
    // not compared.
    const struct {
        std::string element, lowered, reason;
    } cases[] = {
        {"<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
         "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", ""},
        {"<requestedExecutionLevel uiAccess='false'\n    level = 'highestAvailable'/>",
         "<requestedExecutionLevel uiAccess='false'\n    level = 'asInvoker'/>", ""},
        {"<requestedExecutionLevel level=\"asInvoker\"/>", "<requestedExecutionLevel level=\"asInvoker\"/>", ""},
        {"<requestedExecutionLevel uiAccess=\"false\"/>", "",
         "the stub's application manifest has no level in its requestedExecutionLevel"},
        {"<requestedExecutionLevel xlevel=\"requireAdministrator\"/>", "",
         "the stub's application manifest has no level in its requestedExecutionLevel"},
        {"<requestedExecutionLevel level=\"requireAdministrator/>", "",
         "the stub's application manifest has no level in its requestedExecutionLevel"},
        {"", "", "the stub's application manifest has no requestedExecutionLevel element, or more than one"},
        {"<requestedExecutionLevel level=\"a\"/><requestedExecutionLevel level=\"b\"/>", "",
         "the stub's application manifest has no requestedExecutionLevel element, or more than one"},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.element + tail;
        std::string error;
        const auto lowered = AsInvokerManifest(std::vector<uint8_t>(text.begin(), text.end()), error);
        if (c.reason.empty()) {
            ASSERT_TRUE(lowered) << c.element << ": " << error;
            // Comparing the whole text, head and tail included, proves that nothing outside the
            // level's value moved.
            EXPECT_EQ(std::string(lowered->begin(), lowered->end()), head + c.lowered + tail);
        } else {
            EXPECT_FALSE(lowered) << c.element;
            EXPECT_EQ(error, c.reason);
        }
    }
}

}  // namespace pymbuild
