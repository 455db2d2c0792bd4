// The version resource's layout, read back block by block as VerQueryValue walks it.
#include "versioninfo.h"

#include <gtest/gtest.h>

#include <map>

#include "lebytes.h"

namespace pymbuild {
namespace {

// Tests the resource bytes with a small independent reader. Read turns a block and its children
// into a tree of Node values holding offsets into the byte vector, and TextValue fetches a string
// through such an offset, so both need the same bytes. The layout tests build a VersionInfo, read
// it back and compare keys, types and values. The other tests cover the exact refusal messages and
// the parsing of dotted versions.
struct Node {
    uint16_t length, value_length, type;
    std::string key;
    size_t value_at;  // offset of the value in the resource
    std::vector<Node> children;
};

// Reads the block at `at`, checking each length against its parent's and the 32-bit alignment of every part.
Node Read(const std::vector<uint8_t>& bytes, size_t at, size_t end) {
    Node node{};
    EXPECT_EQ(at % 4, 0u);
    // Three 16-bit fields make the 6-byte header. The node returned here keeps length 0, which
    // tells the calling loop to stop.
    if (at + 6 > end) {
        ADD_FAILURE() << "block header past its parent at " << at;
        return node;
    }
    node.length = ReadLE<uint16_t>(bytes.data() + at);
    node.value_length = ReadLE<uint16_t>(bytes.data() + at + 2);
    node.type = ReadLE<uint16_t>(bytes.data() + at + 4);
    EXPECT_LE(at + node.length, end) << "block at " << at << " longer than its parent";
    // The expectation above records a failure but does not stop, so the end is cut to the parent's
    // to keep the key and child loops inside it.
    const size_t block_end = std::min(at + node.length, end);
    size_t p = at + 6;
    std::u16string key;
    for (; p + 1 < block_end && ReadLE<uint16_t>(bytes.data() + p) != 0; p += 2) {
        key.push_back(ReadLE<uint16_t>(bytes.data() + p));
    }
    node.key = Utf16ToUtf8(key);
    // Steps over the 2-byte terminator and rounds up to a multiple of 4. For "Translation" in a
    // block at 0 the key ends at 28, the terminator at 30, and the value starts at 32.
    p = (p + 2 + 3) & ~size_t{3};
    node.value_at = p;
    // Text lengths count UTF-16 units and binary ones count bytes, so only text is doubled.
    p += node.type == 1 ? 2 * size_t{node.value_length} : node.value_length;
    EXPECT_LE(p, block_end) << node.key;
    // Rounds up before each comparison, because the padding between children belongs to no child's
    // length. A leaf ends at once, as its rounded position is already at or past its end.
    for (p = (p + 3) & ~size_t{3}; p < block_end; p = (p + 3) & ~size_t{3}) {
        node.children.push_back(Read(bytes, p, block_end));
        // A zero length would leave `p` in place and read the same block forever.
        if (node.children.back().length == 0) break;
        p += node.children.back().length;
    }
    return node;
}

std::string TextValue(const std::vector<uint8_t>& bytes, const Node& node) {
    std::u16string text;
    // The length includes the terminator, so the loop stops one unit short of it. An empty string
    // has length 1 and reads no text.
    for (size_t i = 0; i + 1 < node.value_length; ++i)
        text.push_back(ReadLE<uint16_t>(bytes.data() + node.value_at + 2 * i));
    EXPECT_EQ(ReadLE<uint16_t>(bytes.data() + node.value_at + 2 * (node.value_length - 1)), 0) << "terminator";
    return Utf16ToUtf8(text);
}

// File and product versions differ so that a swap would show, and 65535 fills a whole half of its
// field. The strings include non-ASCII text and an empty value, which must still get its own
// block.
TEST(VersionInfo, LaysOutTheBlocksAsTheReaderWalksThem) {
    VersionInfo info;
    info.file_version = {1, 2, 0, 7};
    info.product_version = {1, 2, 65535, 8};
    info.file_flags = 0x2;  // VS_FF_PRERELEASE
    info.strings = {
        {"CompanyName", "Quorvex 科技"},   {"FileDescription", "Setup"},  {"FileVersion", "1.2.0.7"},
        {"InternalName", "Setup1"},        {"LegalCopyright", "©"},       {"OriginalFilename", "Setup1.exe"},
        {"ProductName", "Vela Wallpaper"}, {"ProductVersion", "1.2.0.7"}, {"Comments", ""}};
    std::string error;
    const auto bytes = info.Bytes(error);
    ASSERT_TRUE(bytes) << error;
    const Node root = Read(*bytes, 0, bytes->size());
    // The root is the whole resource, with no padding counted or left after it.
    EXPECT_EQ(root.length, bytes->size());
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    EXPECT_EQ(root.type, 0);
    ASSERT_EQ(root.value_length, 52);
    const uint8_t* fixed = bytes->data() + root.value_at;
    // Each version takes two numbers, high part first: {1, 2, 65535, 8} becomes 0x00010002 and
    // 0xFFFF0008.
    const std::vector<uint32_t> expected = {
        0xFEEF04BD, 0x00010000, 0x00010002, 0x00000007, 0x00010002, 0xFFFF0008, 0x3F, 0x2, 0x40004, 1, 0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ReadLE<uint32_t>(fixed + 4 * i), expected[i]) << i;

    ASSERT_EQ(root.children.size(), 2u);
    const Node& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    const Node& table = strings.children[0];
    EXPECT_EQ(table.key, "080404b0");
    ASSERT_EQ(table.children.size(), info.strings.size());
    for (size_t i = 0; i < info.strings.size(); ++i) {
        const Node& value = table.children[i];
        EXPECT_EQ(value.type, 1);
        EXPECT_EQ(value.key, info.strings[i].first);
        EXPECT_EQ(TextValue(*bytes, value), info.strings[i].second);
    }
    const Node& vars = root.children[1];
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    EXPECT_EQ(vars.children[0].type, 0);
    ASSERT_EQ(vars.children[0].value_length, 4);
    // The language is stored first, so in a little-endian read it is the low half: 0x0804 and
    // 0x04B0 give 0x04B00804.
    EXPECT_EQ(ReadLE<uint32_t>(bytes->data() + vars.children[0].value_at), 0x04B00804u);
}

// Both values differ from the defaults and must show up in two places, the table's key and the
// translation, or a reader could not find the strings from the translation.
TEST(VersionInfo, LanguageAndCodePageAreParameters) {
    VersionInfo info;
    info.language = 0x0409;
    info.code_page = 0x04E4;
    info.strings = {{"ProductName", "X"}};
    std::string error;
    const auto bytes = info.Bytes(error);
    ASSERT_TRUE(bytes) << error;
    const Node root = Read(*bytes, 0, bytes->size());
    ASSERT_EQ(root.children.size(), 2u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].key, "040904e4");
    EXPECT_EQ(ReadLE<uint32_t>(bytes->data() + root.children[1].children[0].value_at), 0x04E40409u);
    EXPECT_EQ(info.Bytes(error), bytes);  // nothing in it varies between runs
}

// Each entry follows a valid "FileVersion", which makes the last case a duplicate. The two long
// values reach different limits: 70000 units fail the count of a single string, while 40000 pass
// it but need over 80000 bytes, which Emit refuses.
TEST(VersionInfo, RefusesWhatItCannotStore) {
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
        {{"ProductName", "\xC3"}, "version string \"\xC3\" is no UTF-8 text"},
        {{"", "x"}, "version string with an empty name"},
        {{"ProductName", std::string("a\0b", 3)}, "version string with a NUL character"},
        {{"ProductName", std::string(70000, 'x')}, "version string \"ProductName\" is too long"},
        {{"ProductName", std::string(40000, 'x')}, "the version information is larger than 64 KiB"},
        {{"FileVersion", "2"}, "version string \"FileVersion\" given twice"},
    };
    for (const auto& [entry, reason] : cases) {
        VersionInfo info;
        info.strings = {{"FileVersion", "1"}, entry};
        std::string error;
        EXPECT_FALSE(info.Bytes(error)) << reason;
        EXPECT_EQ(error, reason);
    }
}

// The refused texts cover a fifth number, a value one above the range, an empty part in the
// middle, at the end and alone, and stray characters before and after the numbers.
TEST(VersionInfo, ParsesDottedVersions) {
    const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
        {"1.2.0.7", Version{1, 2, 0, 7}},
        {"65535.0.0.65535", Version{65535, 0, 0, 65535}},
        {"3", Version{3, 0, 0, 0}},
        {"1.2", Version{1, 2, 0, 0}},
        {"1.2.3.4.5", std::nullopt},
        {"1.65536", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"", std::nullopt},
        {"v1.2", std::nullopt},
        {"1.2 ", std::nullopt},
    };
    for (const auto& [text, version] : cases) {
        std::string error;
        EXPECT_EQ(ParseVersion(text, error), version) << text;
        // The reason must be set exactly when there is no version.
        EXPECT_EQ(error.empty(), version.has_value()) << text << ": " << error;
    }
}

}  // namespace
}  // namespace pymbuild
