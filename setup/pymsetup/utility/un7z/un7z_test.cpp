// The extraction driver in-process: the memory stream, hostile archives, seeded mutations, create decisions.
#include "un7z.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <7zFile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "handles.h"

namespace fs = std::filesystem;

namespace {

// The environment variable wins when it is set. Otherwise the folder is looked for under the
// current directory, so the result then depends on where the test program is started.
fs::path Corpus() {
    const char* dir = std::getenv("PYM_UN7Z_CORPUS");
    return dir ? fs::path(dir) : fs::path("corpus");
}

// Opens in binary mode so that no line-end translation changes archive bytes. A file that cannot
// be opened gives an empty vector and no error, so a test that depends on the content has to check
// for empty first. The Windows function of the same name takes five arguments, which keeps the two
// overloads apart.
std::vector<Byte> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<Byte>(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own per test; the destination sits inside so escapes would show up beside it.
class Sandbox {
public:
    Sandbox() {
        // The process id keeps test programs running at the same time apart. The counter does the
        // same within one process, where a test may hold two sandboxes at once.
        root_ = fs::temp_directory_path() /
                ("un7z-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter_++));
        // A process id can come round again, so a folder left under the same name by an earlier
        // process is removed before this one is used.
        fs::remove_all(root_);
        fs::create_directories(dest());
    }
    // The overload with an error code does not throw, which matters in a destructor. What cannot
    // be deleted, such as a file that is still held open, simply stays in the temporary folder.
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path dest() const { return root_ / "dest"; }
    // Gives a loop an empty destination without a new sandbox. Attributes are cleared first
    // because a read-only file can make the deletion fail, and here, unlike in the destructor, a
    // failed deletion throws and ends the test.
    void Reset() {
        ClearReadOnly(root_);
        fs::remove_all(root_);
        fs::create_directories(dest());
    }
    // Everything in the sandbox except the destination folder itself.
    std::vector<fs::path> Outside() const {
        std::vector<fs::path> found;
        // Looking at direct children is enough: a file written deeper beside the destination shows
        // up through the topmost folder that holds it.
        for (const auto& entry : fs::directory_iterator(root_))
            if (entry.path() != dest()) found.push_back(entry.path());
        return found;
    }

private:
    static void ClearReadOnly(const fs::path& root) {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // Shared by all sandboxes of the process and never reset, so no two of them get the same
    // number.
    static inline int counter_ = 0;
    fs::path root_;
};

// Relative path -> content ("/" for folders).
std::map<std::wstring, std::string> Tree(const fs::path& root) {
    // Whole trees are compared with ==, and a sorted map makes that independent of the order in
    // which the file system lists entries. Side copies and journals are listed like other files,
    // so an equal tree also shows that none was left. Attributes are not part of it and need a
    // check of their own.
    std::map<std::wstring, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys carry the Windows separator, so a test looks up L"docs\\keep.txt", not the form
        // with a forward slash.
        const std::wstring rel = fs::relative(entry.path(), root).wstring();
        if (entry.is_directory()) {
            tree[rel] = "/";
        } else {
            const auto bytes = ReadFile(entry.path());
            tree[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return tree;
}

// Runs the driver with its default options on an archive held in memory and hands back its status,
// where 0 is success. An empty vector is allowed and reaches the stream with size 0.
int Extract(const std::vector<Byte>& archive, const fs::path& dest, const OnFileExtracted& onFile = {},
            const OnCreateFailed& onFail = {}) {
    CMemInStream stream;
    // The stream takes its size in 32 bits, so an archive passed this way has to be smaller than 4
    // GiB.
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    return Extract7zToFolder(&stream.vt, dest.wstring(), onFile, onFail);
}

// The round-trip archives made at build time by 7zz, and the tree they were made of.
fs::path Archives() {
    // Works like Corpus(), with a variable and a default folder of its own, so the two sets of
    // archives can live in different places.
    const char* dir = std::getenv("PYM_UN7Z_ARCHIVES");
    return dir ? fs::path(dir) : fs::path("un7z");
}

// The same path as Extract, but the caller picks the number of writers and decoding threads and
// gets a report, from which tests read the cause, the entry concerned and the threads used.
int ExtractWith(const std::vector<Byte>& archive, const fs::path& dest, const ExtractOptions& options,
                ExtractReport& report, const OnFileExtracted& onFile = {}, const OnCreateFailed& onFail = {}) {
    CMemInStream stream;
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    return Extract7zToFolder(&stream.vt, dest.wstring(), onFile, onFail, options, &report);
}

size_t ThreadsOfThisProcess() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the
    // comparison with the owner's id in the loop below.
    pym::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize already holds the size of the structure, and the count
    // would then stay 0.
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    return count;
}

// Both arguments have the same type, so the order matters and the compiler will not notice a swap:
// writers first, then decoding threads.
ExtractOptions Options(unsigned writers, unsigned threads) {
    ExtractOptions options;
    options.writers = writers;
    options.decodeThreads = threads;
    return options;
}

// What a killed run leaves: its journal file (a header, then per kept file its attributes in 8 hex digits and
// its name below the destination, each ending in a zero unit) and the side files it names.
void WriteJournal(const fs::path& path, const std::vector<std::wstring>& records) {
    std::wstring text = L"PymInstaller extraction journal 1";
    // A wide string built from a literal stops before the literal's terminator, so the zero unit
    // that ends the header has to be added by hand.
    text.push_back(L'\0');
    // The record 00000020keep.txt, for example, stands for the file keep.txt with attributes 0x20.
    // The zero unit is appended here, so callers pass records without one.
    for (const std::wstring& record : records) text += record + L'\0';
    // The text goes out as raw two-byte units with no byte order mark. Binary mode is needed
    // because text mode would put an extra byte before any byte equal to a line feed.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * sizeof(wchar_t)));
}

}  // namespace

TEST(CMemInStream, ReadAndSeekStayInsideTheBlock) {
    const char data[] = "0123456789";
    CMemInStream stream;
    // The size is 10, not sizeof data, which would count the literal's terminator as an eleventh
    // byte.
    CMemInStream_Init(&stream, data, 10);
    char buffer[16] = {};
    // The size works both ways: going in it is the room in the buffer, coming out it is the number
    // of bytes delivered.
    size_t size = 4;
    EXPECT_EQ(stream.vt.Read(&stream.vt, buffer, &size), SZ_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The offset works both ways too: a displacement going in, the absolute position coming out.
    // After the four bytes read above, 4 + 3 gives 7.
    Int64 offset = 3;
    EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, SZ_SEEK_CUR), SZ_OK);
    EXPECT_EQ(offset, 7);
    // Asks for more than is there: from position 7 of 10, three bytes remain, and the short read
    // still counts as success.
    size = 16;
    EXPECT_EQ(stream.vt.Read(&stream.vt, buffer, &size), SZ_OK);
    EXPECT_EQ(size, 3u);  // only what is left
    // The end of the data is reported as success with size 0, not as an error, which is how the
    // decoder's streams signal it.
    size = 16;
    EXPECT_EQ(stream.vt.Read(&stream.vt, buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);
    offset = 2;
    EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, SZ_SEEK_SET), SZ_OK);
    EXPECT_EQ(stream.pos, 2u);
    offset = -5;
    EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, SZ_SEEK_END), SZ_OK);
    EXPECT_EQ(offset, 10);  // from the end: the end itself
    // The origins run from 0 to 2, so 3 is none of them. The call is refused and the position
    // stays at 10, where the seek before it ended.
    offset = 1;
    EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, static_cast<ESzSeek>(3)), 87);
    EXPECT_EQ(stream.pos, 10u);
}

TEST(CMemInStream, SeekOutsideTheBlockIsRefusedAndChangesNothing) {
    const char data[] = "0123456789";
    CMemInStream stream;
    CMemInStream_Init(&stream, data, 10);
    struct Case {
        Int64 offset;
        ESzSeek origin;
    };
    // Every case starts from position 3. From there 8 would reach 11, one past the end, and -5
    // would reach -2. The two large offsets check the arithmetic in 64 bits: cut to 32 bits,
    // 0x100000000 would become 0 and 3 + 0xFFFFFFFF would become 2, both of which lie inside the
    // block.
    for (const Case& c : {Case{11, SZ_SEEK_SET}, Case{-1, SZ_SEEK_SET}, Case{0x100000000LL, SZ_SEEK_SET},
                          Case{8, SZ_SEEK_CUR}, Case{-5, SZ_SEEK_CUR}, Case{0xFFFFFFFFLL, SZ_SEEK_CUR}}) {
        stream.pos = 3;
        Int64 offset = c.offset;
        EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, c.origin), 87) << c.offset << " from " << c.origin;
        EXPECT_EQ(stream.pos, 3u);
        // A refused seek must leave the caller's offset as it was, since on success the same
        // variable carries the new position.
        EXPECT_EQ(offset, c.offset);
    }
    Int64 offset = 7;  // up to the end itself is a position
    EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, SZ_SEEK_CUR), SZ_OK);
    EXPECT_EQ(stream.pos, 10u);
    char buffer[4] = {};
    size_t size = sizeof buffer;
    EXPECT_EQ(stream.vt.Read(&stream.vt, buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);
}

TEST(IsContainedEntryName, AcceptsNamesInsideAndRefusesEveryWayOut) {
    // Dots as such are no reason to refuse: "a..b" and "..a" are ordinary names, and a single dot
    // as a component stays in the same folder.
    for (const wchar_t* ok : {L"a.txt", L"dir/sub/file.bin", L"./a", L"a..b", L"..a/b", L"数据/说明.txt", L"a b/c"})
        EXPECT_TRUE(IsContainedEntryName(ok)) << ok;
    // Refused are climbing components with either separator, rooted, drive and share paths, and a
    // colon inside a name, which would address a stream of the file. Components made of dots and
    // spaces, such as ". ." and "...", count as climbing because Windows drops trailing dots and
    // spaces. "a/.." is refused although it would end in the folder itself.
    for (const wchar_t* bad :
         {L"", L"..", L"../a", L"a/../../b", L"a\\..\\b", L"/a", L"\\a", L"C:\\a", L"C:a", L"\\\\srv\\share\\a",
          L"//srv/share/a", L"\\\\?\\C:\\a", L"a/. ./b", L".../a", L"a/..", L"f.txt:stream"})
        EXPECT_FALSE(IsContainedEntryName(bad)) << bad;
}

TEST(IsReservedEntryName, DeviceNamesInAnyComponentWithAnyExtension) {
    // What counts is the part of a component before its first dot, without trailing spaces and
    // without regard to case. So "NUL .txt" and "lpt5.a.b" are devices, and so is a COM name that
    // ends in a superscript one.
    for (const wchar_t* device :
         {L"NUL", L"nul.txt", L"dev/NUL.txt", L"CON", L"aux.txt", L"COM1", L"com9.log", L"LPT1", L"lpt5.a.b", L"PRN",
          L"nul.", L"NUL ", L"NUL .txt", L"CONIN$", L"conout$.txt", L"COM\u00b9", L"a\\Nul.d\\x.txt", L"COM0"})
        EXPECT_TRUE(IsReservedEntryName(device)) << device;
    // These come close but differ in that part: COM10 has two digits, COM and LPT have none,
    // ".nul" has nothing before its dot, and a leading space is kept, unlike a trailing one.
    for (const wchar_t* file : {L"NULL", L"nul-file.txt", L"CONSOLE", L"COM10", L"COM", L"LPT", L"AUXI.txt", L".nul",
                                L" NUL", L"a/nullify/b", L"dev/notes.txt", L"COMA"})
        EXPECT_FALSE(IsReservedEntryName(file)) << file;
}

TEST(Extract7zToFolder, HostileCorpusNeverEscapesAndFailsWhereItShould) {
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(Corpus())) {
        const std::string name = entry.path().filename().string();
        // The intact archive is left out because it has to succeed and has tests of its own.
        if (entry.path().extension() != ".7z" || name == "valid.7z") continue;
        ++seen;
        // A fresh sandbox per archive, so that a stray file can be blamed on the archive just
        // extracted.
        Sandbox sandbox;
        const int status = Extract(ReadFile(entry.path()), sandbox.dest());
        EXPECT_TRUE(sandbox.Outside().empty()) << name;
        // The prefix of the file name sets how strict the check is. "trav-" must end in the
        // driver's own failure code with nothing written, and "bad-" must fail with some code. For
        // the others the status is left open here, and staying inside the folder is what counts.
        if (name.rfind("trav-", 0) == 0) {
            EXPECT_EQ(status, kExtractFailed) << name;
            EXPECT_TRUE(fs::is_empty(sandbox.dest())) << name << ": nothing is written";
        } else if (name.rfind("bad-", 0) == 0) {
            EXPECT_NE(status, 0) << name;
        }
    }
    // Without a minimum, a folder with no archives in it would let the loop check nothing and the
    // test pass.
    EXPECT_GE(seen, 40u) << "corpus at " << Corpus();
}

TEST(Extract7zToFolder, StatusCodesOfTheDecoder) {
    Sandbox sandbox;
    EXPECT_EQ(Extract(ReadFile(Corpus() / "bad-not-an-archive.7z"), sandbox.dest()), SZ_ERROR_NO_ARCHIVE);
    EXPECT_EQ(Extract(ReadFile(Corpus() / "bad-crc-mismatch.7z"), sandbox.dest()), SZ_ERROR_CRC);
    // No bytes at all must come back as an error like any other broken input.
    EXPECT_NE(Extract({}, sandbox.dest()), 0);
    // An archive without entries is a success that writes nothing. The empty folder checked below
    // therefore also shows that the failing runs above left nothing in it.
    EXPECT_EQ(Extract(ReadFile(Corpus() / "odd-empty-archive.7z"), sandbox.dest()), 0);
    EXPECT_TRUE(fs::is_empty(sandbox.dest()));
}

TEST(Extract7zToFolder, SeededMutationsFailOrGiveTheOriginalTree) {
    const std::vector<Byte> valid = ReadFile(Corpus() / "valid.7z");
    ASSERT_FALSE(valid.empty());
    Sandbox sandbox;
    ASSERT_EQ(Extract(valid, sandbox.dest()), 0);
    const auto original = Tree(sandbox.dest());
    // Six entries: the four files that the driver reports in other tests, plus two folders, which
    // are not reported.
    ASSERT_EQ(original.size(), 6u);

    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round number leads to the same mutation on the next run. Adding or reordering calls to it
    // changes every later round.
    std::mt19937 random(20261221);
    int failures = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<Byte> mutated = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Taken against the current size, since an earlier edit may have shortened or
            // lengthened the data. The size never falls to 0, because a cut keeps at + 1 bytes, so
            // the modulo is always defined.
            const size_t at = random() % mutated.size();
            switch (random() % 4) {
                case 0: mutated[at] ^= static_cast<Byte>(1u << (random() % 8)); break;
                // The new byte can equal the old one, and a cut at the last byte removes nothing.
                // A round may therefore hand over the unchanged archive, and success has to be
                // allowed.
                case 1: mutated[at] = static_cast<Byte>(random()); break;
                case 2: mutated.resize(at + 1); break;
                // An insertion shifts everything behind it, so offsets and sizes stored in the
                // archive no longer match the data.
                default: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Byte>(random()));
            }
        }
        sandbox.Reset();
        const int status = Extract(mutated, sandbox.dest());
        ASSERT_TRUE(sandbox.Outside().empty()) << "round " << round;
        // A run that reports success must have produced exactly the original tree. Other content
        // under status 0 would mean that damage went unnoticed.
        if (status == 0)
            ASSERT_EQ(Tree(sandbox.dest()), original) << "round " << round << " succeeded with other content";
        else
            ++failures;
    }
    // Of 2000 rounds at most 99 may succeed, which leaves room for edits that change nothing or
    // hit a byte without effect.
    EXPECT_GT(failures, 1900) << "nearly every mutation must be caught by the archive's checks";
}

TEST(Extract7zToFolder, CreateFailureDecisions) {
    const std::vector<Byte> valid = ReadFile(Corpus() / "valid.7z");
    Sandbox sandbox;
    ASSERT_EQ(Extract(valid, sandbox.dest()), 0);
    const fs::path locked = sandbox.dest() / "readme.txt";
    const std::string before = [&] {
        const auto bytes = ReadFile(locked);
        return std::string(bytes.begin(), bytes.end());
    }();
    // Share mode 0 lets nobody else open the file while this handle lives, so the driver's attempt
    // to create it fails with a sharing violation.
    HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // The decisions are the callback's return values: 0 tries the file again, 1 skips it and lets
    // the run succeed, 2 stops the run. Any other value, here -1, stops it as well. With 0 the
    // file is still held at the second attempt, so the run fails after a single call.
    struct Case {
        int32_t decision;
        int status;
        int calls;
    } cases[] = {{0, kExtractFailed, 1}, {1, 0, 1}, {2, kExtractFailed, 1}, {-1, kExtractFailed, 1}};
    for (const Case& c : cases) {
        int calls = 0;
        std::vector<std::wstring> written;
        const int status = Extract(
            valid, sandbox.dest(), [&](const std::wstring& path) { written.push_back(path); },
            [&](const std::wstring& path, uint32_t error) {
                ++calls;
                EXPECT_EQ(path, locked.wstring());
                EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
                return c.decision;
            });
        EXPECT_EQ(status, c.status) << "decision " << c.decision;
        EXPECT_EQ(calls, c.calls) << "decision " << c.decision << ": 0 retries exactly once, never loops";
        // A skipped or failed file must not be reported as extracted.
        for (const auto& path : written) EXPECT_NE(path, locked.wstring());
        if (c.decision == 1) {
            EXPECT_EQ(written.size(), 3u) << "the other three files are written";
        }
    }
    // Without a decision callback the run stops.
    EXPECT_EQ(Extract(valid, sandbox.dest()), kExtractFailed);
    // The handle has to go before the file is read back, because its share mode shuts out this
    // process too.
    CloseHandle(holder);
    const auto after = ReadFile(locked);
    EXPECT_EQ(std::string(after.begin(), after.end()), before);
}

TEST(Extract7zToFolder, ExistingReadOnlyFilesAreOverwrittenAndPathsUseOneSeparator) {
    const std::vector<Byte> valid = ReadFile(Corpus() / "valid.7z");
    Sandbox sandbox;
    const fs::path target = sandbox.dest() / "readme.txt";
    std::ofstream(target) << "old and read-only";
    // The attribute is set once the temporary stream above has closed the file, otherwise there
    // would be no way to write the old content.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    std::vector<std::wstring> written;
    // The destination already ends in a separator. The driver adds its own without looking, so the
    // reported paths start with this string and one more backslash.
    const std::wstring dest = sandbox.dest().wstring() + L"\\";
    CMemInStream stream;
    CMemInStream_Init(&stream, valid.data(), static_cast<UInt32>(valid.size()));
    EXPECT_EQ(Extract7zToFolder(&stream.vt, dest, [&](const std::wstring& p) { written.push_back(p); }, {}), 0);
    // One call per file. The two folders of the archive are created without a call.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].rfind(dest + L"\\", 0), 0u) << "the driver adds exactly one separator";
    const auto bytes = ReadFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind("PymInstaller mutation base", 0), 0u);
}

TEST(Extract7zToFolder, FailedRunLeavesTheFolderAsItWas) {
    const std::vector<Byte> valid = ReadFile(Corpus() / "valid.7z");
    std::vector<std::wstring> order;
    {
        Sandbox first;
        // A scratch run learns the order in which the archive's files are written. The steps below
        // need the first and the last name, so they do not depend on how the archive was packed.
        ASSERT_EQ(Extract(valid, first.dest(),
                          [&](const std::wstring& p) {
                              order.push_back(fs::path(p).lexically_relative(first.dest()).wstring());
                          }),
                  0);
    }
    ASSERT_EQ(order.size(), 4u);

    // Into an empty folder: the last file cannot be created (a folder is in its place), so the run fails after
    // writing the others; they and the folders it made go again.
    Sandbox fresh;
    // Makes a folder under the last file's name, parents included. This folder is part of the
    // state before the run and must outlive the cleanup.
    fs::create_directories(fresh.dest() / order.back());
    const auto emptyBefore = Tree(fresh.dest());
    EXPECT_EQ(Extract(valid, fresh.dest()), kExtractFailed);
    EXPECT_EQ(Tree(fresh.dest()), emptyBefore);

    // Over an earlier copy with other contents (one of them read-only): a held last file stops the run, and
    // every file it had replaced is back, byte for byte, attributes included.
    Sandbox earlier;
    ASSERT_EQ(Extract(valid, earlier.dest()), 0);
    // Each file gets content that differs from the archive's and names the file, so a backup
    // restored under the wrong name would show.
    for (const auto& name : order)
        std::ofstream(earlier.dest() / name, std::ios::trunc) << "earlier " << fs::path(name).string();
    SetFileAttributesW((earlier.dest() / order.front()).c_str(), FILE_ATTRIBUTE_READONLY);
    const auto before = Tree(earlier.dest());
    const fs::path held = earlier.dest() / order.back();
    // Blocking the last file means the others have already been replaced when the run stops, so
    // the restore has real work to do.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Extract(valid, earlier.dest(), {}, [](const std::wstring&, uint32_t) { return 2; }), kExtractFailed);
    // Released before the comparison, because Tree has to open this file as well.
    CloseHandle(holder);
    EXPECT_EQ(Tree(earlier.dest()), before);
    // Tree does not see attributes, so the read-only flag of the restored first file is checked
    // separately.
    EXPECT_TRUE(GetFileAttributesW((earlier.dest() / order.front()).c_str()) & FILE_ATTRIBUTE_READONLY);

    // A successful run leaves no side copies behind.
    SetFileAttributesW((earlier.dest() / order.front()).c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(Extract(valid, earlier.dest()), 0);
    for (const auto& [name, content] : Tree(earlier.dest()))
        EXPECT_TRUE(name.find(L".pymold") == std::wstring::npos && name.find(L".pymjournal") == std::wstring::npos)
            << fs::path(name).string();
}

// Names the file system cannot hold as files of the destination: refused before anything is written.
TEST(Extract7zToFolder, DeviceNamesAndFileFolderClashesWriteNothing) {
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(Corpus())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dev-", 0) != 0 && name.rfind("clash-", 0) != 0) continue;
        ++seen;
        // Run with two settings, so that the refusal is shown to come before any writing with
        // several writers and decoding threads as well.
        for (const ExtractOptions& options : {Options(0, 0), Options(4, 4)}) {
            Sandbox sandbox;
            ExtractReport report;
            EXPECT_EQ(ExtractWith(ReadFile(entry.path()), sandbox.dest(), options, report), kExtractFailed) << name;
            // The first letter is enough here, since the filter above lets through just the two
            // prefixes.
            EXPECT_EQ(report.cause, name[0] == 'd' ? ExtractCause::Device : ExtractCause::Clash) << name;
            EXPECT_NE(report.entry, L"first.txt") << name << ": the refused entry is named";
            EXPECT_TRUE(fs::is_empty(sandbox.dest())) << name << ": nothing is written";
            EXPECT_TRUE(sandbox.Outside().empty()) << name;
        }
    }
    // An exact count, so a missing archive fails the test, and a new one under either prefix needs
    // this number changed.
    EXPECT_EQ(seen, 18u) << "corpus at " << Corpus();
}

// The journal keeps what a run replaces once per path (names compared as Windows compares them) and never
// takes a name that is already there, whoever put it there.
TEST(Extract7zToFolder, FailedRunPutsBackEveryOriginalOnce) {
    using Files = std::map<std::wstring, std::string>;
    const Files original = {{L"keep.txt", "original"}};
    // The destination already holds a file under a name that a side copy could take. It belongs to
    // someone else and must survive both a failed and a successful run.
    const Files withSide = {{L"keep.txt", "original"}, {L"keep.txt.pymold", "left by a killed run"}};
    // Before and after are whole trees. Where the run fails the two are equal. Where it succeeds
    // keep.txt is new, and the file with the side name keeps its content, unless the archive
    // brings an entry of that name, as in the last case.
    struct Case {
        const char* archive;
        Files before;
        int status;
        Files after;
    } cases[] = {
        {"keep-twice", original, SZ_ERROR_CRC, original},
        {"keep-case", original, SZ_ERROR_CRC, original},
        {"keep-dot", original, SZ_ERROR_CRC, original},
        {"keep-failing", withSide, SZ_ERROR_CRC, withSide},
        {"keep-new", withSide, 0, {{L"keep.txt", "new"}, {L"keep.txt.pymold", "left by a killed run"}}},
        {"keep-side-entry", original, 0, {{L"keep.txt", "new"}, {L"keep.txt.pymold", "a payload file"}}},
    };
    for (const Case& c : cases) {
        const std::vector<Byte> archive = ReadFile(Corpus() / (std::string(c.archive) + ".7z"));
        ASSERT_FALSE(archive.empty()) << c.archive;
        // Both settings must give the same status and the same tree.
        for (const ExtractOptions& options : {Options(0, 0), Options(4, 4)}) {
            Sandbox sandbox;
            for (const auto& [name, content] : c.before) std::ofstream(sandbox.dest() / name) << content;
            ExtractReport report;
            EXPECT_EQ(ExtractWith(archive, sandbox.dest(), options, report), c.status) << c.archive;
            EXPECT_EQ(Tree(sandbox.dest()), c.after) << c.archive << " with " << options.writers << " writers";
        }
    }
}

TEST(Extract7zToFolder, JournalOfARunThatEndedIsPutBackAndOneStillHeldIsLeftAlone) {
    const std::vector<Byte> archive = ReadFile(Corpus() / "keep-new.7z");  // "keep.txt" at the top
    Sandbox sandbox;
    const fs::path dest = sandbox.dest();
    // Sits beside the destination, under exactly the side name that the journal's second record
    // would lead to. If that record were followed, this file would be moved to outside.txt.
    const fs::path outside = dest.parent_path() / L"outside.txt.0123456789ABCDEF.pymold";
    const std::wstring journal = L"0123456789ABCDEF.pymjournal";
    fs::create_directories(dest / "docs");
    std::ofstream(dest / "docs" / "keep.txt") << "the killed run's";
    // A side file is named after the kept file, followed by the 16 hex digits of its journal and
    // an extension. The digits tie it to that journal.
    std::ofstream(dest / "docs" / "keep.txt.0123456789ABCDEF.pymold") << "original";
    std::ofstream(outside) << "outside";
    // The first record carries attribute 1, read-only, which is looked for again after the
    // restore. The second one climbs out of the destination.
    WriteJournal(dest / journal, {L"00000001docs\\keep.txt", L"00000020..\\outside.txt"});
    // Not journals of ours: another name, another header.
    std::ofstream(dest / "notes.pymjournal") << "a payload file";
    std::ofstream(dest / "FEDCBA9876543210.pymjournal") << "another header";
    // Taken before any run, then changed step by step to match what each run should do, so a file
    // that nobody mentions must stay as it is.
    auto expected = Tree(dest);
    expected[L"keep.txt"] = "new";
    {
        // A run still going holds its journal: the next run leaves it and its side files alone.
        pym::UniqueFile holder(
            CreateFileW((dest / journal).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        ASSERT_EQ(Extract(archive, dest), 0);
        EXPECT_EQ(Tree(dest), expected);
    }
    // Once nobody holds it, the next run into the folder puts the kept file back, with its attributes, and the
    // journal goes; a record that would leave the folder and files that are no journal of ours stay untouched.
    ASSERT_EQ(Extract(archive, dest), 0);
    // The side file moves back over the killed run's content, so its own name disappears together
    // with the journal.
    expected[L"docs\\keep.txt"] = "original";
    expected.erase(L"docs\\keep.txt.0123456789ABCDEF.pymold");
    expected.erase(journal);
    EXPECT_EQ(Tree(dest), expected);
    EXPECT_TRUE(GetFileAttributesW((dest / "docs" / "keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    // Cleared again so that the read-only flag cannot hinder the removal of the sandbox.
    SetFileAttributesW((dest / "docs" / "keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(dest.parent_path() / "outside.txt"));
}

// A kept file that cannot go back when the next run starts (its name is held) becomes that run's: its outcome
// decides, and nothing is left to put an old file over what a successful run wrote.
TEST(Extract7zToFolder, KeptFileThatCannotGoBackYetFollowsTheNextRunsOutcome) {
    const std::vector<Byte> archive = ReadFile(Corpus() / "keep-new.7z");  // "keep.txt" at the top
    // In all three cases the killed run's content must be gone at the end. A retry writes the new
    // file. A skip succeeds and an abort fails, and both bring back the original from the side
    // file.
    struct Case {
        int32_t decision;  // given once the held name is let go
        int status;
        const char* after;
    } cases[] = {{0, 0, "new"}, {1, 0, "original"}, {2, kExtractFailed, "original"}};
    for (const Case& c : cases) {
        Sandbox sandbox;
        const fs::path dest = sandbox.dest();
        std::ofstream(dest / "keep.txt") << "the killed run's";
        std::ofstream(dest / "keep.txt.0123456789ABCDEF.pymold") << "original";
        WriteJournal(dest / "0123456789ABCDEF.pymjournal", {L"00000020keep.txt"});
        // Holding keep.txt blocks the restore at the start of the run and then the creation of the
        // new file, which is what leads to the callback.
        pym::UniqueFile holder(
            CreateFileW((dest / "keep.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        int calls = 0;
        EXPECT_EQ(Extract(archive, dest, {},
                          [&](const std::wstring&, uint32_t) {
                              ++calls;
                              // The name is let go inside the callback, so whatever the driver
                              // does next, a retry or putting the original back, can succeed.
                              holder.reset();
                              return c.decision;
                          }),
                  c.status)
            << "decision " << c.decision;
        // Does nothing after a normal callback. It matters if the callback never ran, because Tree
        // could not read a held file.
        holder.reset();
        EXPECT_EQ(calls, 1) << "decision " << c.decision;
        // The tree must hold this one file, which also shows that the side file and the journal
        // are gone.
        EXPECT_EQ(Tree(dest), (std::map<std::wstring, std::string>{{L"keep.txt", c.after}}))
            << "decision " << c.decision;
    }
}

TEST(Extract7zToFolder, WritersAndDecodingThreadsNeverChangeTheResult) {
    const auto source = Tree(Archives() / "tree");
    ASSERT_GT(source.size(), 10u) << "round-trip tree at " << Archives();
    // Counted before the first extraction, so a thread left behind by any later call raises the
    // number and is noticed.
    const size_t threadsBefore = ThreadsOfThisProcess();
    for (const char* name : {"lzma2-blocks", "payload-default", "bcj2", "bcj2-lzma2", "ppmd", "stored"}) {
        const std::vector<Byte> archive = ReadFile(Archives() / (std::string(name) + ".7z"));
        ASSERT_FALSE(archive.empty()) << name;
        // Filled by the first setting, one writer and one decoding thread, and then used as the
        // reference for the other three.
        std::vector<std::wstring> firstOrder;
        for (const ExtractOptions& options : {Options(1, 1), Options(4, 4), Options(0, 0), Options(2, 3)}) {
            Sandbox sandbox;
            ExtractReport report;
            std::vector<std::wstring> order;
            const auto onFile = [&](const std::wstring& path) {
                order.push_back(fs::path(path).lexically_relative(sandbox.dest()).wstring());
            };
            ASSERT_EQ(ExtractWith(archive, sandbox.dest(), options, report, onFile), 0)
                << name << " with " << options.writers << " writers: " << fs::path(DescribeFailure(report)).string();
            EXPECT_EQ(Tree(sandbox.dest()), source) << name << " with " << options.writers << " writers";
            if (firstOrder.empty()) firstOrder = order;
            EXPECT_EQ(order, firstOrder) << name << ": callbacks follow the archive's order";
            // The count is checked for one archive and one setting. For the others the result
            // alone matters, not how many threads took part.
            if (std::string(name) == "lzma2-blocks" && options.decodeThreads == 4) {
                EXPECT_EQ(report.decodeThreads, 4u) << "a block of independent parts is decoded in parallel";
            }
            // Checked after each call and not once at the end, so the message names the archive
            // that left a thread behind.
            EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << name << ": no thread outlives the call";
        }
    }
}

TEST(Extract7zToFolder, DamagedBlockFailsWithItsCauseAndLeavesNothing) {
    const std::vector<Byte> valid = ReadFile(Archives() / "lzma2-blocks.7z");
    // The loop subtracts 4096 from the size, which would wrap around for a smaller file. The
    // assertion also catches an archive that could not be read.
    ASSERT_GT(valid.size(), 4096u);
    const size_t threadsBefore = ThreadsOfThisProcess();
    // Packed data starts after the 32-byte signature header; the database sits at the end.
    for (double at : {0.01, 0.25, 0.5, 0.75, 0.9}) {
        std::vector<Byte> damaged = valid;
        // For an archive of 100000 bytes, 0.5 gives 32 + 47952 = 47984. Staying clear of the last
        // 4096 bytes aims the damage at packed data and not at the database. XOR with a value
        // other than zero always changes the byte.
        damaged[32 + static_cast<size_t>((valid.size() - 4096) * at)] ^= 0x55;
        Sandbox sandbox;
        ExtractReport report;
        const int status = ExtractWith(damaged, sandbox.dest(), Options(4, 4), report);
        EXPECT_NE(status, 0) << at;
        EXPECT_TRUE(fs::is_empty(sandbox.dest())) << at << ": what a failed run wrote goes again";
        // Either cause is right: depending on the place, the damage makes the data impossible to
        // decode or yields bytes that fail the checksum.
        EXPECT_TRUE(report.cause == ExtractCause::Crc || report.cause == ExtractCause::Data) << at;
        EXPECT_FALSE(report.entry.empty()) << at << ": the entry being decoded is named";
        EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << at;
    }
}

TEST(Extract7zToFolder, CreateDecisionsFollowTheArchiveOrderWithParallelWriters) {
    const std::vector<Byte> archive = ReadFile(Archives() / "lzma2-blocks.7z");
    const auto source = Tree(Archives() / "tree");
    // Written with backslashes because it also serves as a key into the trees.
    const std::wstring heldName = L"a\\b\\other.txt";
    struct Case {
        int32_t decision;
        bool release;  // the decision lets go of the file first (as the install script moves it away)
        int status;
    } cases[] = {{0, true, 0}, {1, false, 0}, {2, false, kExtractFailed}};
    for (const Case& c : cases) {
        Sandbox sandbox;
        // The folders must exist before the file can be created and held. They belong to the
        // earlier state, which an abort has to leave in place.
        fs::create_directories(sandbox.dest() / "a" / "b");
        const fs::path held = sandbox.dest() / heldName;
        std::ofstream(held) << "held";
        const auto before = Tree(sandbox.dest());
        pym::UniqueFile holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        std::vector<std::wstring> order;
        int calls = 0;
        ExtractReport report;
        const int status = ExtractWith(
            archive, sandbox.dest(), Options(4, 4), report,
            [&](const std::wstring& path) { order.push_back(fs::path(path).lexically_relative(sandbox.dest())); },
            [&](const std::wstring& path, uint32_t error) {
                ++calls;
                EXPECT_EQ(path, held.wstring());
                EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
                // Only the retry case lets go here, so its second attempt finds the file free. In
                // the other two it stays held until the call has returned.
                if (c.release) holder.reset();
                return c.decision;
            });
        holder.reset();
        EXPECT_EQ(status, c.status) << "decision " << c.decision;
        EXPECT_EQ(calls, 1) << "decision " << c.decision;
        auto after = Tree(sandbox.dest());
        // After an abort the folder has to match the earlier state, so the comparisons with the
        // source tree below do not apply.
        if (c.decision == 2) {
            EXPECT_EQ(after, before) << "an abort leaves the folder as it was";
            continue;
        }
        EXPECT_EQ(after[heldName], c.decision == 0 ? source.at(heldName) : "held") << "decision " << c.decision;
        // The held file has been checked by itself just above. Setting it to the source content
        // lets a single comparison cover the rest of the tree.
        after[heldName] = source.at(heldName);
        EXPECT_EQ(after, source) << "decision " << c.decision << ": every other file is written";
        // The callbacks come in the archive's order, the skipped file left out.
        std::vector<std::wstring> expected;
        {
            // A second run with one writer and one decoding thread, in a sandbox of its own where
            // nothing is held, supplies the order to compare with.
            Sandbox sequential;
            ExtractReport ignored;
            ASSERT_EQ(ExtractWith(archive, sequential.dest(), Options(1, 1), ignored,
                                  [&](const std::wstring& p) {
                                      const std::wstring rel = fs::path(p).lexically_relative(sequential.dest());
                                      // The held file was reported in the parallel run if the
                                      // retry wrote it, so its name is left out of the expected
                                      // list only when it was skipped.
                                      if (c.decision == 0 || rel != heldName) expected.push_back(rel);
                                  }),
                      0);
        }
        EXPECT_EQ(order, expected) << "decision " << c.decision;
    }
}

TEST(CMemInStream, ExchangedPayloadIsReadInPlaceAndNeverWritten) {
    std::vector<Byte> stored = ReadFile(Corpus() / "valid.7z");
    ASSERT_GT(stored.size(), 2u);
    // The block is stored with its first two bytes swapped, and the stream opened on it below has
    // to present them in the right order.
    std::swap(stored[0], stored[1]);
    const std::vector<Byte> copy = stored;
    CMemInStream stream;
    CMemInStream_InitExchanged(&stream, stored.data(), static_cast<UInt32>(stored.size()));
    Byte head[6] = {};
    // Splitting the read after one byte puts the boundary between the two swapped bytes, so each
    // has to be right when it is read alone.
    size_t size = 1;
    ASSERT_EQ(stream.vt.Read(&stream.vt, head, &size), SZ_OK);  // the first byte alone, then the rest
    size = 5;
    ASSERT_EQ(stream.vt.Read(&stream.vt, head + 1, &size), SZ_OK);
    // The length is given explicitly so that the comparison covers exactly the six signature
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 6), std::string("7z\xBC\xAF\x27\x1C", 6));
    // Back to the start, since the two reads above moved the position to 6 and extraction has to
    // begin at the signature.
    Int64 start = 0;
    stream.vt.Seek(&stream.vt, &start, SZ_SEEK_SET);
    Sandbox sandbox;
    EXPECT_EQ(Extract7zToFolder(&stream.vt, sandbox.dest().wstring(), {}, {}), 0);
    EXPECT_EQ(Tree(sandbox.dest()).size(), 6u);
    EXPECT_EQ(stored, copy) << "the block itself is never written";
}

// A file stream that lets other threads run between a seek and the read after it, as a busy machine does.
struct YieldingFileStream {
    // The decoder sees just this member. The static functions get back from its address to the
    // whole object, so it must stay inside the struct.
    ISeekInStream vt;
    CFileInStream file;
    static SRes Read(ISeekInStreamPtr p, void* buffer, size_t* size) {
        auto* self = Z7_CONTAINER_FROM_VTBL_CONST(p, YieldingFileStream, vt);
        // The pause lies between a seek and the actual read. If two threads did not keep that pair
        // together, one would move the shared position and the other would read from the wrong
        // place.
        Sleep(1);
        return self->file.vt.Read(&self->file.vt, buffer, size);
    }
    static SRes Seek(ISeekInStreamPtr p, Int64* offset, ESzSeek origin) {
        auto* self = Z7_CONTAINER_FROM_VTBL_CONST(p, YieldingFileStream, vt);
        return self->file.vt.Seek(&self->file.vt, offset, origin);
    }
};

TEST(Extract7zToFolder, FromAFileStreamOnSeveralThreads) {
    // The archive on disk is one stream the decoding threads share: each part must be read whole.
    const auto source = Tree(Archives() / "tree");
    // Four threads run twice, because a mix-up between threads depends on timing and a second
    // round gives it another chance to show.
    for (unsigned threads : {1u, 4u, 4u}) {
        pym::UniqueFile file(CreateFileW((Archives() / "lzma2-blocks.7z").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        YieldingFileStream input{{YieldingFileStream::Read, YieldingFileStream::Seek}, {}};
        FileInStream_CreateVTable(&input.file);
        // The handle is only borrowed: the owner declared above closes it, and it outlives the
        // stream because it was declared first.
        input.file.file.handle = file.get();
        input.file.wres = 0;
        Sandbox sandbox;
        ExtractReport report;
        ASSERT_EQ(Extract7zToFolder(&input.vt, sandbox.dest().wstring(), {}, {}, Options(3, threads), &report), 0)
            << threads << " threads: " << fs::path(DescribeFailure(report)).string();
        EXPECT_EQ(Tree(sandbox.dest()), source) << threads << " threads";
        // Makes sure that the threads asked for really took part, since otherwise the shared
        // stream would not have been put to the test.
        EXPECT_EQ(report.decodeThreads, threads);
    }
}

TEST(LongestEntryNames, ReadsTheNamesWithoutUnpacking) {
    const std::vector<Byte> archive = ReadFile(Corpus() / "valid.7z");
    Sandbox sandbox;
    ASSERT_EQ(Extract(archive, sandbox.dest()), 0);
    // The expected lengths come from a real extraction, so the names read from the archive are
    // compared with what ends up on disk.
    EntryNameLengths expected;
    for (const auto& [name, content] : Tree(sandbox.dest())) {
        // Lengths cover the whole path below the destination. For a\b\other.txt the last separator
        // is at 3, so the file counts 13 and its folder 3. The parent part of a file counts as a
        // folder as well.
        const size_t cut = name.find_last_of(L'\\');
        if (content == "/") expected.folder = std::max(expected.folder, name.size());
        if (content != "/") expected.file = std::max(expected.file, name.size());
        if (content != "/" && cut != std::wstring::npos) expected.folder = std::max(expected.folder, cut);
    }
    ASSERT_GT(expected.file, 0u);
    CMemInStream stream;
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    EntryNameLengths lengths;
    ASSERT_TRUE(LongestEntryNames(&stream.vt, lengths));
    EXPECT_EQ(lengths.file, expected.file);
    EXPECT_EQ(lengths.folder, expected.folder);

    // No archive: nothing to tell.
    const std::vector<Byte> text(archive.size(), 'x');
    CMemInStream_Init(&stream, text.data(), static_cast<UInt32>(text.size()));
    // Set to a value other than zero beforehand, so the zero found after the failed call shows
    // that the function cleared the result itself.
    lengths.file = 7;
    EXPECT_FALSE(LongestEntryNames(&stream.vt, lengths));
    EXPECT_EQ(lengths.file, 0u);
    EXPECT_EQ(lengths.folder, 0u);
}
