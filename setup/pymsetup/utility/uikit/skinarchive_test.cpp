// SkinArchive: entries read from a zip in memory; damaged, truncated and empty archives fail cleanly.
#include "skinarchive.h"
#include "testzip.h"

#include <gtest/gtest.h>

using pym::uikit::SkinArchive;
using pym::uikit::test::MakeZip;

namespace {

// Checks the archive reader against small zips built in memory, both as built and with bytes cut
// or altered. One sample with a folder, two packed files and a stored one serves the reading and
// truncation tests, while the tests for damaged data and false sizes patch single fields of a
// one-entry zip. The zip string has to outlive the reads, because the archive keeps pointing into
// it.
std::string SampleZip() {
    return MakeZip({{"Layout/", ""},
                    {"Layout/Layout.xml", "<Window size=\"10,10\"/>", true},
                    {"font.xml", std::string(5000, 'f'), true},
                    {"Image/Bk.png", "PNGDATA"}});
}

TEST(SkinArchive, ListsAndReadsEntriesByAnyCaseAndSeparator) {
    const std::string zip = SampleZip();
    SkinArchive a;
    ASSERT_TRUE(a.Open(zip.data(), zip.size()));
    EXPECT_EQ(a.Entries(), (std::vector<std::string>{"Layout/", "Layout/Layout.xml", "font.xml", "Image/Bk.png"}));
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Layout/Layout.xml", "<Window size=\"10,10\"/>"},
        {"layout\\LAYOUT.XML", "<Window size=\"10,10\"/>"},
        {"IMAGE/bk.PNG", "PNGDATA"},
    };
    for (const Case& c : cases) {
        // A fresh string each time, so a failed read cannot pass on the bytes of the case before.
        std::string out;
        EXPECT_TRUE(a.Read(c.path, out)) << c.path;
        EXPECT_EQ(out, c.expected) << c.path;
    }
    std::string out;
    EXPECT_TRUE(a.Read("font.xml", out));
    EXPECT_EQ(out, std::string(5000, 'f'));
    EXPECT_FALSE(a.Read("missing.xml", out));
    // `out` still held the 5000 bytes of font.xml, so this shows that a failed read clears it.
    EXPECT_TRUE(out.empty());
}

TEST(SkinArchive, EmptyTruncatedAndDamagedArchivesFail) {
    const std::string zip = SampleZip();
    SkinArchive a;
    EXPECT_FALSE(a.Open(nullptr, 0));
    EXPECT_FALSE(a.Open(zip.data(), 0));
    EXPECT_FALSE(a.IsOpen());
    const std::string garbage(300, 'x');
    EXPECT_FALSE(a.Open(garbage.data(), garbage.size()));
    // The zip end record takes 22 bytes, so 1 and 21 are too short to hold one; the other two cuts
    // lose all or part of the record at the end.
    for (size_t cut : {size_t(1), size_t(21), zip.size() / 2, zip.size() - 10}) {
        const std::string part = zip.substr(0, cut);
        EXPECT_FALSE(a.Open(part.data(), part.size())) << cut;
    }
    // The end record alone points at a directory that is not there.
    const std::string tail = zip.substr(zip.size() - 22);
    EXPECT_FALSE(a.Open(tail.data(), tail.size()));
}

TEST(SkinArchive, DamagedEntryDataIsRefused) {
    std::string zip = MakeZip({{"a.txt", std::string(100, 'a')}});
    // The local header takes 30 bytes and the name "a.txt" 5, so index 45 is the eleventh data
    // byte; the XOR turns 'a' (0x61) into 0x34.
    zip[30 + 5 + 10] ^= 0x55;  // a byte of the stored data: the CRC no longer matches
    SkinArchive a;
    // Open must still succeed: it reads the directory only, and the checksum is not tested until
    // the entry is read.
    ASSERT_TRUE(a.Open(zip.data(), zip.size()));
    std::string out;
    EXPECT_FALSE(a.Read("a.txt", out));
    EXPECT_TRUE(out.empty());
}

TEST(SkinArchive, OversizedEntryIsRefused) {
    std::string zip = MakeZip({{"big.bin", "tiny"}});
    // The central directory's uncompressed size (offset 24 in its header) says 65 MiB.
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const uint32_t big = 65u << 20;
    // Zip fields are little-endian: 65 MiB is 0x04100000, written as 00 00 10 04. That is just
    // over the 64 MiB limit, while the real data stays at four bytes.
    for (int i = 0; i < 4; ++i) zip[central + 24 + i] = static_cast<char>((big >> (8 * i)) & 0xFF);
    SkinArchive a;
    ASSERT_TRUE(a.Open(zip.data(), zip.size()));
    std::string out;
    EXPECT_FALSE(a.Read("big.bin", out));
}

}  // namespace
