// Little-endian output and the UTF-8/UTF-16 conversion the binary formats store text in.
#include "lebytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace pymbuild {
namespace {

// Checks the byte writer and both text conversions against literal bytes. The first test mixes
// widths, padding and a later overwrite in one buffer, then reads values back. The second runs a
// table in which nullopt marks a text that must be refused, and accepted texts are converted back
// as well.
TEST(LeBytes, WritesLittleEndianAndAligns) {
    ByteWriter w;
    w.Put<uint8_t>(0x01);
    w.Align(4);
    w.Put<uint32_t>(0x04030201);
    w.Put<uint16_t>(0xBEEF);
    w.PutUtf16(u"A\u4E2D");
    // Overwrites two of the three padding bytes at offsets 1 to 3 without changing the size.
    w.PutAt<uint16_t>(1, 0x2211);
    // 14 bytes are written so far, and the next multiple of 3 is 15, hence the single zero at the
    // end.
    w.Align(3);
    const std::vector<uint8_t> expected = {0x01, 0x11, 0x22, 0x00, 0x01, 0x02, 0x03, 0x04,
                                           0xEF, 0xBE, 0x41, 0x00, 0x2D, 0x4E, 0x00};
    EXPECT_EQ(w.Take(), expected);
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(ReadLE<uint32_t>(bytes), 0x12345678u);
    EXPECT_EQ(ReadLE<uint16_t>(bytes + 2), 0x1234u);
}

TEST(LeBytes, ConvertsWellFormedUtf8Only) {
    const std::vector<std::pair<std::string, std::optional<std::u16string>>> cases = {
        {"", u""},
        {"ASCII", u"ASCII"},
        {"\xC2\xA9 \xE7\xA7\x91", u"\u00A9 \u79D1"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"\xC3", std::nullopt},               // cut short
        {"\xC0\xAF", std::nullopt},           // overlong "/"
        {"\xE0\x80\xAF", std::nullopt},       // overlong "/"
        {"\xED\xA0\x80", std::nullopt},       // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt},   // above U+10FFFF
        {"\x80", std::nullopt},               // a continuation byte first
        {"\xF8\x88\x80\x80\x80", std::nullopt},
        {"a\xE7\xA7", std::nullopt},
    };
    for (const auto& [utf8, utf16] : cases) {
        std::u16string out;
        EXPECT_EQ(Utf8ToUtf16(utf8, out), utf16.has_value()) << utf8;
        // For a refused text only the return value counts; out may hold a converted beginning, as
        // with the "a" of the last case.
        if (utf16) {
            EXPECT_EQ(out, *utf16) << utf8;
            EXPECT_EQ(Utf16ToUtf8(out), utf8);
        }
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");  // an unpaired surrogate
}

}  // namespace
}  // namespace pymbuild
