// The zip writer: the same bytes from the same files wherever and whenever, read back by minizip (the engine's).
#include "testfolder.h"
#include "winname.h"
#include "zipwriter.h"

#include <gtest/gtest.h>
#include <unzip.h>

#include <chrono>

namespace pymbuild {

namespace {

// Packs small folders with FolderFiles and WriteZip and checks the archive twice: as raw bytes,
// which must not depend on the folder, and entry by entry as minizip reads it. Fill writes the
// same five files in either order, Zip turns a folder into archive bytes and every diagnostic into
// a test failure, and ReadBack lists the entries in archive order. The remaining tests need no
// archive: they check the time conversion, the names that are refused and the folders that cannot
// be listed.
std::vector<uint8_t> Zip(const std::filesystem::path& folder, ZipTime time = {}) {
    Diagnostics d;
    std::vector<ZipSource> files;
    std::vector<uint8_t> zip;
    EXPECT_TRUE(FolderFiles(folder, d, files));
    EXPECT_TRUE(WriteZip(files, time, d, zip));
    for (const Diagnostic& line : d.List()) ADD_FAILURE() << line.Text();
    return zip;
}

// One repeated letter shrinks under deflate, so this entry must come back with method 8.
const std::string kText(3000, 'a');
// 600 bytes from a fixed-seed generator, the same in every run and too irregular for deflate to
// shrink, so the entry must be stored. The unsigned multiplication wraps at 32 bits, and the shift
// takes higher bits because the low ones of such a generator repeat quickly.
const std::string kNoise = [] {
    std::string s;
    uint32_t x = 12345;
    for (int i = 0; i < 600; ++i) s += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return s;
}();

void Fill(const test::Folder& f, bool reversed) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Layout/Layout.xml", kText}, {"b/empty", ""}, {"Image/noise.png", kNoise}, {"图/图.png", "x"}, {"a", "1"}};
    for (size_t i = 0; i < files.size(); ++i) {
        // Reversed, i = 0 takes index 4 ("a") and i = 4 takes index 0, so the two folders get
        // their files in opposite orders.
        const auto& [name, data] = files[reversed ? files.size() - 1 - i : i];
        f.Write(name, data);
    }
    // Folders are no entries: this one must leave no trace, which the count of five in the minizip
    // test confirms.
    std::filesystem::create_directories(f.Path() / "empty folder");
}

TEST(ZipWriter, SameBytesFromOtherFoldersOrdersAndTimes) {
    test::Folder one, two;
    Fill(one, false);
    Fill(two, true);
    // The files' own times must not reach the archive, so one file is made about 1000 hours older
    // than its twin.
    std::filesystem::last_write_time(two.Path() / "a",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1000));
    const std::vector<uint8_t> first = Zip(one.Path());
    EXPECT_EQ(first, Zip(two.Path()));
    // The time passed in does reach the headers: the same folder with another time gives other
    // bytes.
    EXPECT_NE(first, Zip(one.Path(), ZipTimeFromUnix(1700000000)));
}

struct Read {
    std::string name, data;
    unz_file_info64 info;
};

std::vector<Read> ReadBack(const std::vector<uint8_t>& zip, const test::Folder& scratch) {
    scratch.Write("out.zip", std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()));
    std::vector<Read> out;
    // minizip opens archives by path, which is why the bytes go through a file in the scratch
    // folder.
    unzFile z = unzOpen64((scratch.Path() / "out.zip").string().c_str());
    // ASSERT_NE needs a void function, so a failed open is recorded here and the next line leaves.
    EXPECT_NE(z, nullptr);
    if (!z) return out;
    // Any result but UNZ_OK ends the walk, the normal end of the list as well as an error. An
    // archive that breaks off therefore gives too few entries, which the caller's count catches.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        Read r;
        char name[512];
        EXPECT_EQ(unzGetCurrentFileInfo64(z, &r.info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        r.name = name;
        EXPECT_EQ(unzOpenCurrentFile(z), UNZ_OK);
        // The size comes from the archive's directory. For the empty entry the read asks for 0
        // bytes and must return 0.
        r.data.resize(r.info.uncompressed_size);
        EXPECT_EQ(unzReadCurrentFile(z, r.data.data(), static_cast<unsigned>(r.data.size())),
                  static_cast<int>(r.data.size()));
        // minizip compares the CRC only when the entry was read to its end, so the full read above
        // has to come first.
        EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK) << name;  // UNZ_CRCERROR on a wrong CRC
        out.push_back(std::move(r));
    }
    unzClose(z);
    return out;
}

TEST(ZipWriter, MinizipReadsEveryEntryAsWritten) {
    test::Folder folder, scratch;
    Fill(folder, false);
    const ZipTime time = ZipTimeFromUnix(1700000001);
    const std::vector<Read> entries = ReadBack(Zip(folder.Path(), time), scratch);
    struct Expected {
        const char* name;
        const std::string& data;
        unsigned method;
        bool utf8;
    };
    const std::string empty, one = "1", x = "x";
    // Byte order of the names: 'I' (0x49), 'L' (0x4C), 'a' (0x61), 'b' (0x62), then the first
    // UTF-8 byte of 图 (0xE5). Method 8 is deflate and 0 is stored; empty and one-byte data cannot
    // get smaller, so they are stored.
    const Expected expected[] = {{"Image/noise.png", kNoise, 0, false},
                                 {"Layout/Layout.xml", kText, 8, false},
                                 {"a", one, 0, false},
                                 {"b/empty", empty, 0, false},
                                 {"图/图.png", x, 0, true}};
    // An ASSERT, because the loop indexes `expected` by the entries that were read.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Read& r = entries[i];
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.data, expected[i].data) << r.name;
        EXPECT_EQ(r.info.compression_method, expected[i].method) << r.name;
        // Bit 11 marks the name as UTF-8 and is expected only where the name is not ASCII.
        EXPECT_EQ((r.info.flag & (1 << 11)) != 0, expected[i].utf8) << r.name;
        EXPECT_EQ(r.info.flag & (1 << 3), 0u) << r.name << ": a data descriptor";
        EXPECT_EQ(r.info.size_file_extra, 0u) << r.name;
        // The date is the high 16 bits and the time the low 16. The cast comes before the shift so
        // that a large date does not overflow an int.
        EXPECT_EQ(r.info.dosDate, static_cast<uLong>(time.date) << 16 | time.time) << r.name;
    }
}

TEST(ZipWriter, TimesAsDosStoresThem) {
    struct Case {
        int64_t unix;
        int year, month, day, hour, minute, second;
    };
    // Both ends are clamped. 1700000001 is 22:13:21 and comes back as second 20; 4354819199 is the
    // last second of 2107, stored as 58.
    const Case cases[] = {
        {0, 1980, 1, 1, 0, 0, 0},
        {315532800, 1980, 1, 1, 0, 0, 0},
        {1700000001, 2023, 11, 14, 22, 13, 20},
        {951782400, 2000, 2, 29, 0, 0, 0},
        {4354819199, 2107, 12, 31, 23, 59, 58},
        {INT64_MAX, 2107, 12, 31, 23, 59, 58},
        {-5, 1980, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ZipTime t = ZipTimeFromUnix(c.unix);
        // Year since 1980 from bit 9, month from bit 5, day below: 2023-11-14 is 43 << 9 | 11 << 5
        // | 14 = 22382.
        EXPECT_EQ(t.date, (c.year - 1980) << 9 | c.month << 5 | c.day) << c.unix;
        // Hour from bit 11, minute from bit 5, half the seconds below: 22:13:20 is 22 << 11 | 13
        // << 5 | 10 = 45482.
        EXPECT_EQ(t.time, c.hour << 11 | c.minute << 5 | c.second / 2) << c.unix;
    }
    EXPECT_EQ(ZipTime{}.date, ZipTimeFromUnix(0).date);
}

TEST(ZipWriter, RefusesNamesWindowsCannotStore) {
    struct Case {
        const char* name;
        const char* problem;  // empty: stored
    };
    // A device name counts in any letter case, with an extension or with a space before it, but
    // COM10 and console are ordinary names. The last three are a lead byte without its
    // continuation, an encoded surrogate and a sequence cut short.
    const Case cases[] = {
        {"Image/a.png", ""},
        {"图/Ω.png", ""},
        {"dev/NUL.txt", "a name Windows cannot store (a device name)"},
        {"con", "a name Windows cannot store (a device name)"},
        {"LPT9 .log", "a name Windows cannot store (a device name)"},
        {"a/COM\xC2\xB9", "a name Windows cannot store (a device name)"},
        {"conout$.x", "a name Windows cannot store (a device name)"},
        {"COM10", ""},
        {"console", ""},
        {"nul.", "a name Windows cannot store (a part ending in a dot or a space, which Windows drops)"},
        {"a /b", "a name Windows cannot store (a part ending in a dot or a space, which Windows drops)"},
        {"a:b", "a name Windows cannot store (the character : Windows forbids in names)"},
        {"a\\b", "a name Windows cannot store (the character \\ Windows forbids in names)"},
        {"a\tb", "a name Windows cannot store (a control character)"},
        {"a//b", "a name Windows cannot store (an empty, \".\" or \"..\" part)"},
        {"../a", "a name Windows cannot store (an empty, \".\" or \"..\" part)"},
        {"\xC3\x28", "a name that is not UTF-8"},
        {"\xED\xA0\x80", "a name that is not UTF-8"},
        {"\xE4\xB8", "a name that is not UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowsNameProblem(c.name), c.problem) << c.name;

    // WriteZip refuses them before reading anything, and names that Windows takes for one.
    test::Folder folder;
    folder.Write("ok", "1");
    Diagnostics d;
    std::vector<uint8_t> zip;
    // Three names share one readable file, so only the names can be at fault. The fourth file does
    // not exist, yet no read error is expected for it: the names are judged first.
    const std::vector<ZipSource> files = {{"ok", folder.Path() / "ok"},
                                          {"Image/A.png", folder.Path() / "ok"},
                                          {"image/a.png", folder.Path() / "ok"},
                                          {"aux.txt", "nowhere/aux.txt"}};
    EXPECT_FALSE(WriteZip(files, {}, d, zip));
    EXPECT_TRUE(zip.empty());
    std::vector<std::string> got;
    for (const Diagnostic& line : d.List()) got.push_back(line.Text());
    const std::string ok = (folder.Path() / "ok").generic_string();
    // Messages start with the source file, not the archive name, and their order is checked too:
    // aux.txt comes first although it is last in the list.
    EXPECT_EQ(got, (std::vector<std::string>{"nowhere/aux.txt: a name Windows cannot store (a device name)",
                                             ok + ": the same name to Windows as Image/A.png (letter case aside)"}));
}

TEST(ZipWriter, LinksAndMissingFoldersAreErrors) {
    test::Folder folder;
    folder.Write("a", "1");
    // This overload throws when the link cannot be made, for example without the right to create
    // links on Windows, and the test then fails here.
    std::filesystem::create_symlink(folder.Path() / "a", folder.Path() / "link");
    Diagnostics d;
    std::vector<ZipSource> files;
    EXPECT_FALSE(FolderFiles(folder.Path(), d, files));
    // Exactly one message: the regular file "a" beside the link adds none.
    ASSERT_EQ(d.List().size(), 1u);
    EXPECT_EQ(d.List()[0].Text(),
              (folder.Path() / "link").generic_string() + ": a link: the folder must hold the file itself");
    // A fresh list, since `d` still holds the message about the link.
    Diagnostics none;
    EXPECT_FALSE(FolderFiles(folder.Path() / "absent", none, files));
    EXPECT_EQ(none.List().size(), 1u);
}

}  // namespace

}  // namespace pymbuild
