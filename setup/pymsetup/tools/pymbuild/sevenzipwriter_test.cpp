// The 7z writer against Debian's 7zz: what it extracts, the same bytes whatever the threads, errors as results.
#include "sevenzipwriter.h"
#include "testfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <sys/resource.h>
#endif

namespace pymbuild {
namespace {

namespace fs = std::filesystem;
using Data = std::vector<uint8_t>;

constexpr uint64_t kMiB = 1 << 20;

using Scratch = test::Folder;

// Creates the missing parent folders first and replaces what the file held. The temporary stream
// is destroyed at the end of the statement, which flushes and closes the file before the next step
// looks at its size or time.
void Put(const fs::path& path, const Data& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// A file that cannot be opened gives empty data, the same as an empty file, since the iterator
// over an unopened stream is at its end at once.
Data Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

// Compressible filler: words, now and then a number or a line break. The loop runs past the size
// by part of a word, so the result is cut to exactly `size` bytes. The same seed and the same
// order of calls give the same text.
Data Text(std::mt19937& rng, size_t size) {
    static const char* const kWords[] = {"install", "window", "payload", "archive", "folder",  "engine",
                                         "module",  "thread", "message", "option",  "progress"};
    std::string text;
    while (text.size() < size) {
        text += kWords[rng() % 11];
        text += rng() % 9 ? ' ' : '\n';
        if (rng() % 5 == 0) text += std::to_string(rng() % 100000);
    }
    return Data(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// Takes the low byte of each draw. Such bytes do not shrink, so an archive holding them is about
// as large as they are.
Data Random(std::mt19937& rng, size_t size) {
    Data data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    return data;
}

// The headers of an x86 Windows image and code full of relative calls, what the branch filter works on.
Data X86Image(std::mt19937& rng, size_t size) {
    Data data = Random(rng, size);
    // The header area is cleared so that only the fields set below are in it; `size` must
    // therefore be at least 0x200.
    std::fill(data.begin(), data.begin() + 0x200, 0);
    data[0] = 'M';
    data[1] = 'Z';
    // The 32-bit field at 0x3C holds the offset of the PE header, here 0x80, which is where the
    // signature is copied next.
    data[0x3C] = 0x80;
    // The length is given because the literal has zero bytes inside: the signature "PE\0\0", then
    // the machine type 0x014C (x86) with its low byte first.
    std::copy_n("PE\0\0\x4C\x01", 6, data.begin() + 0x80);
    // The bound keeps the opcode and its four operand bytes inside the data. Steps of 5 to 16
    // bytes keep one call from overlapping the next.
    for (size_t at = 0x200; at + 5 < size; at += 5 + rng() % 12) {
        data[at] = 0xE8;
        // Stored low byte first after the opcode, so 0x1234 becomes 34 12 00 00. Targets stay
        // below 0x4000, which leaves the top byte zero; the x86 filter converts only operands
        // whose top byte is 00 or FF.
        const uint32_t target = static_cast<uint32_t>(rng() % 0x4000);
        for (int k = 0; k < 4; ++k) data[at + 1 + k] = static_cast<uint8_t>(target >> (8 * k));
    }
    return data;
}

// `status` is what pclose returns, 0 for a command that ended well, or -1 when the command could
// not be started at all.
struct Command {
    int status;
    std::string output;
};

// Runs one command through the shell and collects both output streams. The output is read to its
// end before pclose, so a talkative command cannot block on a full pipe.
Command Shell(const std::string& command) {
    Command result{-1, ""};
    // 7zz takes the names' encoding from the locale.
    FILE* pipe = popen(("LC_ALL=C.UTF-8 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
    result.status = pclose(pipe);
    return result;
}

// Single quotes keep spaces and other special characters from the shell; the path itself must not
// contain a single quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What a tree holds: per relative name, the bytes (none for a folder), the time and the read-only mark.
struct State {
    bool folder;
    Data bytes;
    // In FILETIME units, so that the source and the extracted tree are compared at the 100 ns the
    // archive stores.
    uint64_t mtime;
    bool readOnly;
    bool operator==(const State& o) const {
        return folder == o.folder && bytes == o.bytes && mtime == o.mtime && readOnly == o.readOnly;
    }
};

// Keys are relative to the root with '/' between the folders, so trees at different places compare
// directly. The root itself has no entry, so its time is not compared.
std::map<std::string, State> TreeOf(const fs::path& root) {
    std::map<std::string, State> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const bool folder = e.is_directory();
        // Read-only here means that the owner's write bit is missing; the other permission bits
        // are not compared.
        const bool readOnly = (e.status().permissions() & fs::perms::owner_write) == fs::perms::none;
        tree[e.path().lexically_relative(root).generic_string()] =
            State{folder, folder ? Data{} : Read(e.path()), ToFileTime(fs::last_write_time(e.path())), readOnly};
    }
    return tree;
}

// Per entry of an archive, 7zz's listing fields.
std::map<std::string, std::map<std::string, std::string>> Listing(const fs::path& archive) {
    // With -slt the listing has one "Name = value" line per field and an empty line after each
    // entry.
    const Command listed = Shell("7zz l -slt " + Quoted(archive));
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::map<std::string, std::map<std::string, std::string>> entries;
    // The row of dashes ends the archive's own properties, which have a Path too and would
    // otherwise look like an entry. Without such a row, find gives npos and the minimum turns it
    // into the output's length, so substr returns nothing instead of throwing.
    std::istringstream in(listed.output.substr(std::min(listed.output.size(), listed.output.find("----------"))));
    std::map<std::string, std::string> fields;
    for (std::string line;;) {
        const bool more = static_cast<bool>(std::getline(in, line));
        // The end of the output closes a group just as an empty line does, so a last entry without
        // an empty line after it is kept. Groups without a Path, such as the one holding the
        // dashes, are dropped.
        if (!more || line.empty()) {
            if (fields.count("Path")) entries[fields["Path"]] = fields;
            fields.clear();
            if (!more) break;
            continue;
        }
        // Splits at the first " = ", so a value may contain that text itself. A field without a
        // value is stored as an empty string.
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return entries;
}

// The independent parts of the LZMA2 stream that starts at `at`: chunks that reset the window.
int Lzma2Parts(const Data& archive, size_t at) {
    int parts = 0;
    // A control byte of 0 ends the LZMA2 stream, so the walk never goes on into the stream packed
    // after it.
    while (at < archive.size() && archive[at]) {
        const uint8_t control = archive[at];
        // A stored chunk: the control byte, then the size less one in two bytes, high byte first.
        // Control 1 resets the window, 2 does not. For 01 FF FF the step is 3 + 65535 + 1 = 65539
        // bytes.
        if (control < 0x80) {
            parts += control == 1;
            at += 3 + ((archive[at + 1] << 8) | archive[at + 2]) + 1;
        } else {
            // An LZMA chunk: from 0xE0 on it resets the window too. Its packed size less one is in
            // bytes 3 and 4, and a properties byte follows when the control is 0xC0 or more,
            // making the header 6 bytes instead of 5. With 0xE0 and a size field of 0x1234 the
            // step is 6 + 4660 + 1 = 4667.
            parts += control >= 0xE0;
            at += ((control >> 5) >= 6 ? 6 : 5) + ((archive[at + 3] << 8) | archive[at + 4]) + 1;
        }
    }
    return parts;
}

// Lets 7zz check the archive, then extract it, and compares the two trees. `out` must not hold
// anything beforehand, as leftovers would count as extracted. A fatal failure in here ends only
// this function, and the calling test goes on.
void ExpectExtractsTo(const fs::path& archive, const fs::path& source, const fs::path& out) {
    const Command tested = Shell("7zz t " + Quoted(archive));
    ASSERT_EQ(tested.status, 0) << tested.output;
    const Command extracted = Shell("7zz x -bd -o" + Quoted(out) + " " + Quoted(archive));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    const auto expected = TreeOf(source);
    const auto got = TreeOf(out);
    // Equal counts, together with every expected name being found below, also rule out extra
    // entries in the extracted tree.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, state] : expected) {
        ASSERT_TRUE(got.count(name)) << name;
        EXPECT_TRUE(got.at(name) == state) << name;
    }
}

// Packs one varied tree twice, with a packed and a plain header, and checks both the extracted
// files and 7zz's listing. The tree has nested, empty and non-ASCII names, an empty file, a
// read-only file, and executables known by content or by name.
TEST(SevenZipWriter, Extracts7zzTheSameFilesBytesTimesAndFolders) {
    Scratch scratch;
    const fs::path src = scratch.Path() / "src";
    std::mt19937 rng(1);
    const std::map<std::string, Data> files = {
        {"readme.txt", Text(rng, 200000)},
        {"a/b/c/deep.txt", Text(rng, 3000)},
        {"zero.bin", {}},
        {"readonly.txt", Text(rng, 100)},
        {"数据/说明.txt", Text(rng, 5000)},
        {"Ünïcødé 📦.txt", Text(rng, 50)},
        {"bin/app.exe", X86Image(rng, 300000)},
        {"bin/plugin.pyd", X86Image(rng, 100000)},  // an image by its content
        {"bin/notes.EXE", Text(rng, 4000)},         // an image by its name
        {"bin/random.dat", Random(rng, 70000)},
    };
    // The names are UTF-8 literals, so they are converted explicitly and not by way of the
    // platform's narrow encoding.
    for (const auto& [name, data] : files) Put(src / fs::u8path(name), data);
    fs::create_directories(src / "empty" / "inner");
    // Times with 100 ns digits, one before 1970; folders after their contents (writing a file touches its folder).
    uint64_t stamp = 119600064001234567ull;  // 1980-01-01 00:00:00.1234567
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(src)) paths.push_back(e.path());
    // In descending order a path comes before its parent, which is a prefix of it and so sorts
    // lower: "a/b/c" is stamped before "a/b".
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return a > b; });
    for (const fs::path& path : paths) {
        fs::last_write_time(path, FromFileTime(stamp));
        // Ten days and 0.1234567 s further, so every path gets a time of its own and the digits
        // below a second change as well.
        stamp += 8640001234567ull;
    }
    // Replaces the stamp the loop gave this file, so a time before 1970 is covered too.
    fs::last_write_time(src / "zero.bin", FromFileTime(100000000000000000ull));  // 1917
    fs::permissions(src / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    for (const bool packedHeader : {true, false}) {
        SCOPED_TRACE(packedHeader ? "packed header" : "plain header");
        SevenZipOptions options;
        options.compressHeader = packedHeader;
        // Each round has its own archive and output folder, because the extraction check needs an
        // output folder with nothing in it.
        const fs::path archive = scratch.Path() / (packedHeader ? "packed.7z" : "plain.7z");
        const SevenZipResult result = WriteSevenZipFolder(src, archive, options);
        ASSERT_TRUE(result.ok) << result.file << ": " << result.message;
        EXPECT_EQ(result.archiveSize, fs::file_size(archive));
        ExpectExtractsTo(archive, src, scratch.Path() / (packedHeader ? "out-packed" : "out-plain"));

        auto listing = Listing(archive);
        for (const auto& [name, data] : files) {
            const std::string method = listing[name]["Method"];
            // True for app.exe, plugin.pyd and notes.EXE: all files under bin except the random
            // data, which has neither an image's header nor an image's name.
            const bool image = name.rfind("bin/", 0) == 0 && name != "bin/random.dat";
            EXPECT_EQ(method.find("BCJ") != std::string::npos, image) << name << ": " << method;
            // The empty file has no packed data, so the listing names no method for it.
            EXPECT_EQ(method.find("LZMA2") != std::string::npos, !data.empty()) << name << ": " << method;
        }
        EXPECT_EQ(listing["readonly.txt"]["Attributes"].substr(0, 2), "RA");
        EXPECT_EQ(listing["empty/inner"]["Attributes"], "D");
        // "YYYY-MM-DD hh:mm:ss" is 19 characters; the point and seven digits make 27.
        EXPECT_EQ(listing["readme.txt"]["Modified"].size(), 27u) << "seconds with seven digits";
    }
}

// The first round, on one thread, sets the reference bytes and has them checked by 7zz. The later
// rounds, on 8 threads and on 3 with the input reversed, must give exactly the same file. All
// rounds write to one path, so replacing an existing archive is exercised as well.
TEST(SevenZipWriter, TheSameBytesWhateverTheThreadsAndTheInputOrder) {
    Scratch scratch;
    std::mt19937 rng(2);
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 6; ++i) {
        ArchiveEntry e;
        e.name = "part" + std::to_string(i) + (i == 5 ? ".dll" : ".bin");
        // Entries 0, 2 and 4 are text slightly over 1 MiB, so files do not end on block
        // boundaries; 1 and 3 are random data, and 5 is an executable of 2 MiB that goes into the
        // filtered block.
        e.bytes = i == 5 ? X86Image(rng, 2 * kMiB) : i % 2 ? Random(rng, kMiB) : Text(rng, kMiB + 12345);
        e.mtime = 130000000000000000ull + i;
        e.attributes = 0x20;
        entries.push_back(std::move(e));
    }
    entries.push_back(ArchiveEntry{"folder", EntryKind::Folder, {}, {}, 130000000000000000ull, 0});
    SevenZipOptions options;
    options.blockSize = kMiB;  // several blocks of each kind without megabytes of input
    options.dictionary = kMiB;
    Data first;
    for (const auto& [threads, reversed] : {std::pair{1u, false}, std::pair{8u, false}, std::pair{3u, true}}) {
        options.threads = threads;
        std::vector<ArchiveEntry> input = entries;
        if (reversed) std::reverse(input.begin(), input.end());
        const fs::path archive = scratch.Path() / "a.7z";
        const SevenZipResult result = WriteSevenZip(input, archive, options);
        ASSERT_TRUE(result.ok) << result.message;
        const Data bytes = Read(archive);
        if (first.empty()) {
            first = bytes;
            const Command tested = Shell("7zz t " + Quoted(archive));
            EXPECT_EQ(tested.status, 0) << tested.output;
            // The packed data starts after the 32-byte signature header, and the plain files come
            // before the executables, so the walk from 32 counts the plain files' parts only.
            EXPECT_GE(Lzma2Parts(bytes, 32), 4) << "the plain block's parts each start afresh";
        } else {
            EXPECT_TRUE(bytes == first) << threads << " threads" << (reversed ? ", input reversed" : "");
        }
    }
}

// Uses the default options, so the block size the installer uses is crossed, including a block
// that holds the end of one file and the start of another.
TEST(SevenZipWriter, ALargeInputAcrossSeveralDefaultBlocks) {
    Scratch scratch;
    const fs::path src = scratch.Path() / "src";
    std::mt19937 rng(3);
    Put(src / "large-text.log", Text(rng, 22 * kMiB));
    Put(src / "large-random.pak", Random(rng, 14 * kMiB));
    Put(src / "tool.exe", X86Image(rng, kMiB));
    const fs::path archive = scratch.Path() / "large.7z";
    const SevenZipResult result = WriteSevenZipFolder(src, archive);
    ASSERT_TRUE(result.ok) << result.message;
    ExpectExtractsTo(archive, src, scratch.Path() / "out");
    // 22 + 14 = 36 MiB of plain files give blocks of 16, 16 and 4 MiB. The executable is in a
    // stream of its own and is not counted.
    EXPECT_EQ(Lzma2Parts(Read(archive), 32), 3) << "36 MiB in blocks of 16 MiB";
    // The random 14 MiB cannot shrink, so the 22 MiB of text, the executable and the header
    // together have to fit into less than 9 MiB.
    EXPECT_LT(fs::file_size(archive), 14 * kMiB + 9 * kMiB);
}

// Archives without a packed stream still have to open. The second case also gives the folder "a/b"
// before its parent "a", which the writer has to accept.
TEST(SevenZipWriter, ArchivesWithoutAnyBytes) {
    const struct {
        const char* name;
        std::vector<ArchiveEntry> entries;
    } cases[] = {
        {"nothing", {}},
        {"an empty file and folders",
         {{"empty.txt", EntryKind::File, {}, {}, 130000000000000000ull, 0x20},
          {"a/b", EntryKind::Folder, {}, {}, 130000000000000000ull, 0},
          {"a", EntryKind::Folder, {}, {}, 130000000000000000ull, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const fs::path archive = scratch.Path() / "empty.7z";
        const SevenZipResult result = WriteSevenZip(c.entries, archive);
        ASSERT_TRUE(result.ok) << result.message;
        const Command extracted = Shell("7zz x -bd -o" + Quoted(scratch.Path() / "out") + " " + Quoted(archive));
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        std::map<std::string, bool> got;
        // The output folder is looked for first, as the iterator throws on a missing folder;
        // without it, `got` stays empty, which is what the case without entries expects.
        if (fs::exists(scratch.Path() / "out"))
            for (const auto& e : fs::recursive_directory_iterator(scratch.Path() / "out"))
                got[e.path().lexically_relative(scratch.Path() / "out").generic_string()] = e.is_directory();
        std::map<std::string, bool> expected;
        for (const ArchiveEntry& e : c.entries) expected[e.name] = e.kind == EntryKind::Folder;
        EXPECT_EQ(got, expected);
    }
}

TEST(SevenZipWriter, RefusesNamesAnArchiveCannotHold) {
    const struct {
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {{""}, "an empty entry name"},
        {{"/etc/passwd"}, "an absolute entry name"},
        {{"a/../b"}, "an entry name with an empty, '.' or '..' part"},
        {{"a//b"}, "an entry name with an empty, '.' or '..' part"},
        {{"a/./b"}, "an entry name with an empty, '.' or '..' part"},
        {{"a\\b"}, "a backslash in an entry name (folders are separated by '/')"},
        {{"bad\xff.txt"}, "an entry name that is not UTF-8"},
        {{"over\xc0\xaflong"}, "an entry name that is not UTF-8"},
        {{"CON"}, "a name Windows cannot store"},
        {{"docs/nul.txt"}, "a name Windows cannot store"},
        {{"Com1 .log"}, "a name Windows cannot store"},
        {{"lpt\u00b9"}, "a name Windows cannot store"},
        {{"a:b"}, "a name Windows cannot store"},
        {{"what?"}, "a name Windows cannot store"},
        {{"dots./x"}, "a name Windows cannot store"},
        {{"space "}, "a name Windows cannot store"},
        {{"tab\there"}, "a name Windows cannot store"},
        {{"same.txt", "same.txt"}, "two entries of one name"},
        {{"README.txt", "Readme.TXT"}, "two entries whose names Windows takes for one (README.txt)"},
        {{"docs", "docs/readme.txt"}, "an entry name that is both a file and a folder"},
        {{"Docs", "docs/readme.txt"}, "an entry name that is both a file and a folder"},
    };
    Scratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front());
        std::vector<ArchiveEntry> entries;
        // Every entry is a file with two bytes of its own and no source, so nothing but the names
        // can cause the error.
        for (const std::string& name : c.names)
            entries.push_back(ArchiveEntry{name, EntryKind::File, {}, {1, 2}, 0, 0});
        const SevenZipResult result = WriteSevenZip(entries, scratch.Path() / "bad.7z");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        // A refused name must leave no archive behind, not even an empty one.
        EXPECT_FALSE(fs::exists(scratch.Path() / "bad.7z"));
    }
    // From a folder the error names the file found there.
    Put(scratch.Path() / "src" / "sub" / "aux.h", {1});
    const SevenZipResult result = WriteSevenZipFolder(scratch.Path() / "src", scratch.Path() / "bad.7z");
    EXPECT_FALSE(result.ok);
    // The result holds the path on disk with '/' separators, not the entry's relative name
    // "sub/aux.h", so the user can find the file.
    EXPECT_EQ(result.file, (scratch.Path() / "src" / "sub" / "aux.h").generic_string());
    EXPECT_EQ(result.message, "a name Windows cannot store");
}

TEST(SevenZipWriter, RefusesOptionsOutOfRange) {
    // The braces fill the options in their declared order: level, dictionary, block size. Members
    // left out keep their defaults, so each row has one bad value. Reordering the struct would
    // change what these rows test.
    const struct {
        SevenZipOptions options;
        std::string message;
    } cases[] = {
        {{10}, "a packing level outside 0 to 9"},
        {{-1}, "a packing level outside 0 to 9"},
        {{7, 1024}, "a dictionary size outside 4 KiB to 1 GiB"},
        {{7, 16u << 20, 0}, "a block size of 0"},
    };
    Scratch scratch;
    for (const auto& c : cases) {
        // There are no entries, so the error can come only from the options.
        const SevenZipResult result = WriteSevenZip({}, scratch.Path() / "a.7z", c.options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
}

// Files that change while the archive is written: the second block's file is changed while the first is packed.
TEST(SevenZipWriter, InputProblemsAreResultsNamingTheFile) {
    Scratch scratch;
    std::mt19937 rng(4);
    const fs::path text = scratch.Path() / "text.txt";
    const fs::path image = scratch.Path() / "image.exe";
    // 3 MiB fits into one default block, so the text makes up the whole plain block and the
    // executable follows in the next one.
    Put(text, Text(rng, 3 * kMiB));
    const Data imageBytes = X86Image(rng, 100000);
    const struct {
        const char* name;
        fs::path source;
        // Left empty in the cases where the source is wrong from the start and nothing has to
        // change on the way.
        std::function<void()> duringFirstBlock;
        std::string file;
        std::string message;
    } cases[] = {
        {"missing", scratch.Path() / "missing.bin", {}, (scratch.Path() / "missing.bin").generic_string(), ""},
        {"shrinks", image, [&] { fs::resize_file(image, 5000); }, image.generic_string(),
         "changed size while it was read (it shrank)"},
        {"grows", image, [&] { std::ofstream(image, std::ios::app) << "more"; }, image.generic_string(),
         "changed size while it was read (it grew)"},
        {"a folder", scratch.Path(), {}, scratch.Path().generic_string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the full image back, because the case before may have shortened or lengthened it.
        Put(image, imageBytes);
        std::vector<ArchiveEntry> entries = {{"text.txt", EntryKind::File, text, {}, 0, 0},
                                             {"other.exe", EntryKind::File, c.source, {}, 0, 0}};
        bool changed = false;
        // The first progress call triggers the change and later ones do nothing. A plain bool is
        // enough, since the calls come from the encoding threads one at a time.
        const SevenZipProgress progress = [&](uint64_t, uint64_t) {
            if (c.duringFirstBlock && !changed) c.duringFirstBlock();
            changed = true;
        };
        const fs::path archive = scratch.Path() / "out.7z";
        const SevenZipResult result = WriteSevenZip(entries, archive, {}, progress);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.file, c.file);
        if (!c.message.empty()) {
            EXPECT_EQ(result.message, c.message);
        }
        // An empty expected message stands for an error of the system whose wording varies: then
        // the text must start with "cannot be read" (found at 0). In the other cases these words
        // must not appear at all.
        EXPECT_EQ(result.message.find("cannot be read"), c.message.empty() ? 0 : std::string::npos) << result.message;
        EXPECT_FALSE(fs::exists(archive)) << "no half-written archive stays";
    }
}

TEST(SevenZipWriter, OutputAndCallbackProblemsAreResults) {
    Scratch scratch;
    std::mt19937 rng(5);
    const std::vector<ArchiveEntry> entries = {{"a.txt", EntryKind::File, {}, Text(rng, 3 * kMiB), 0, 0}};
    {
        // The writer does not create the archive's parent folder; a missing one is an error.
        const SevenZipResult result = WriteSevenZip(entries, scratch.Path() / "missing-folder" / "a.7z");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "cannot be created");
    }
    {
        const SevenZipResult result = WriteSevenZip(entries, scratch.Path());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "exists and is not a file");
    }
    {
        // An exception from the callback must come back as a failed result, not escape from the
        // writer or end an encoding thread, and the unfinished archive must be gone.
        const SevenZipProgress throwing = [](uint64_t, uint64_t) { throw std::runtime_error("stop"); };
        const SevenZipResult result = WriteSevenZip(entries, scratch.Path() / "a.7z", {}, throwing);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "the progress callback failed");
        EXPECT_FALSE(fs::exists(scratch.Path() / "a.7z"));
    }
#ifdef __linux__
    {
        // A file-size limit fails the writes as a full disk does.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // code instead, so it has to be ignored before the limit is lowered.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
        // again afterwards. The 3 MiB of text must pack to more than these 100000 bytes for the
        // write to fail.
        limited.rlim_cur = 100000;
        setrlimit(RLIMIT_FSIZE, &limited);
        const SevenZipResult result = WriteSevenZip(entries, scratch.Path() / "full.7z");
        // The limit applies to the whole process, so it is lifted before the checks, which may
        // write output of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.file, (scratch.Path() / "full.7z").generic_string());
        EXPECT_EQ(result.message, "cannot be written: file too large");
        EXPECT_FALSE(fs::exists(scratch.Path() / "full.7z"));
    }
#endif
}

TEST(SevenZipWriter, ProgressRisesToTheTotal) {
    Scratch scratch;
    std::mt19937 rng(6);
    const std::vector<ArchiveEntry> entries = {{"a.txt", EntryKind::File, {}, Text(rng, 5 * kMiB), 0, 0},
                                               {"b.dll", EntryKind::File, {}, X86Image(rng, kMiB), 0, 0}};
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // The callback appends without a lock, which relies on the writer making one call at a time.
    const SevenZipResult result = WriteSevenZip(
        entries, scratch.Path() / "a.7z", {}, [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_GE(calls.size(), 2u);
    // Strictly rising: a call that repeats the same count fails here as well. Counts are of
    // unpacked bytes, so 5 MiB of text and 1 MiB of image end at 6 MiB.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
    for (const auto& call : calls) EXPECT_EQ(call.second, 6 * kMiB);
    EXPECT_EQ(calls.back().first, 6 * kMiB);
}

TEST(SevenZipWriter, FolderLinks) {
    Scratch scratch;
    const fs::path src = scratch.Path() / "src";
    Put(src / "real" / "file.txt", {'h', 'i'});
    fs::create_symlink("real/file.txt", src / "link.txt");
    std::vector<ArchiveEntry> entries;
    SevenZipResult listed = ListFolder(src, entries);
    ASSERT_TRUE(listed.ok) << listed.message;
    // link.txt, real and real/file.txt: the link is an entry beside the file it points to.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "link.txt");
    EXPECT_EQ(entries[0].kind, EntryKind::File) << "a link to a file is that file";
    EXPECT_EQ(entries[1].name, "real");
    EXPECT_EQ(entries[1].kind, EntryKind::Folder);

    // Listing is to stop at this link and name the link itself, not the folder it leads to.
    fs::create_directory_symlink("real", src / "loop");
    listed = ListFolder(src, entries);
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.file, (src / "loop").generic_string());
    EXPECT_EQ(listed.message, "a link to a folder (the payload holds files and folders only)");
}

// 116444736000000000 is the start of 1970 and the value after it lies 100 ns earlier, so an error
// of one unit around a clock's zero would show. The odd last digits catch any rounding to coarser
// units.
TEST(SevenZipWriter, FileTimesBothWays) {
    // From 1917 to 2200 (what every library's file clock holds), across 1970.
    for (const uint64_t t : {100000000000000000ull, 116444736000000000ull, 116444735999999999ull, 133500000001234567ull,
                             189000000000000001ull})
        EXPECT_EQ(ToFileTime(FromFileTime(t)), t);
}

}  // namespace
}  // namespace pymbuild
