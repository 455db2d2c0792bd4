// Opening and deleting in a folder others can write: plain files are used, hard links and folders are refused
// (symbolic links need the Wine machine's own file system: tests/e2e/test_temp_links.py).
#include "safefile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "systemtext.h"

namespace {

// Exercises the checked open, create, delete and read functions on real files in a scratch folder
// under the temp folder. Each test makes its own Folder, fills it, calls the function and then
// looks at names and contents through plain streams and Win32 calls rather than through the code
// under test. Handles are declared after the Folder, so they close before its destructor deletes
// the entries and then the folder itself.
class Folder {
public:
    Folder() {
        // Process id and counter together keep names apart, both between test programs running at
        // once and between Folders of one run: process 4120 makes pymsafe4120_0, then
        // pymsafe4120_1.
        path_ = pym::TempFolder() + L"pymsafe" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(counter_++);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        WIN32_FIND_DATAW entry{};
        HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = path_ + L"\\" + entry.cFileName;
                if (!DeleteFileW(name.c_str())) RemoveDirectoryW(name.c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    std::wstring At(const std::wstring& name) const { return path_ + L"\\" + name; }
    void Write(const std::wstring& name, const std::string& text) const {
        std::ofstream(At(name).c_str(), std::ios::binary) << text;
    }
    std::string Read(const std::wstring& name) const {
        std::ifstream in(At(name).c_str(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::wstring& name) const {
        return GetFileAttributesW(At(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // "plain" (a file), "shared" (someone's file), "hard" (a hard link to it) and "dir" (a folder), with the suffix.
    void Fill(const std::wstring& suffix) const {
        Write(L"plain" + suffix, "before\n");
        Write(L"shared" + suffix, "someone's\n");
        // The link raises the file's link count to 2, which is what IsPlainFileAt rejects, so the
        // shared file counts as not plain under either name.
        ASSERT_TRUE(CreateHardLinkW(At(L"hard" + suffix).c_str(), At(L"shared" + suffix).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(At(L"dir" + suffix).c_str(), nullptr));
    }

private:
    static inline int counter_ = 0;
    std::wstring path_;
};

void Append(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
}

TEST(SafeFile, AppendsToANewOrAPlainFileOnly) {
    const Folder folder;
    folder.Fill(L".log");

    for (const wchar_t* name : {L"new.log", L"plain.log"}) {
        const pym::UniqueFile file = pym::OpenPlainFileForAppend(folder.path(), name);
        ASSERT_TRUE(file) << name;
        Append(file.get(), "line\n");
    }
    EXPECT_EQ(folder.Read(L"new.log"), "line\n");
    EXPECT_EQ(folder.Read(L"plain.log"), "before\nline\n");
    // hard.log opens but has two links; dir.log cannot be opened as a file without
    // FILE_FLAG_BACKUP_SEMANTICS. Both end in the same refusal and error code.
    for (const wchar_t* name : {L"hard.log", L"dir.log"}) {
        EXPECT_FALSE(pym::OpenPlainFileForAppend(folder.path(), name)) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE)) << name;
    }
    EXPECT_EQ(folder.Read(L"shared.log"), "someone's\n");
    EXPECT_FALSE(pym::OpenPlainFileForAppend(folder.At(L"missing"), L"a.log"));
}

TEST(SafeFile, CreatesOnlyWhatDoesNotExist) {
    const Folder folder;
    folder.Write(L"taken", "kept");
    EXPECT_FALSE(pym::CreateNewPlainFile(folder.path(), L"taken", GENERIC_WRITE, 0));
    // The error of the failed CREATE_NEW comes through unchanged; ERROR_CANT_ACCESS_FILE is kept
    // for a refused folder or a file that landed elsewhere.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(folder.Read(L"taken"), "kept");
    const pym::UniqueFile file = pym::CreateNewPlainFile(folder.path(), L"fresh", GENERIC_WRITE, 0);
    ASSERT_TRUE(file);
    Append(file.get(), "new");
}

TEST(SafeFile, DeletesPlainFilesAndLeavesEverythingElse) {
    const Folder folder;
    folder.Fill(L"");
    folder.Write(L"held", "x");
    // Sharing only reads makes the later open with DELETE access fail with a sharing violation,
    // which is reported as kInUse.
    const pym::UniqueFile held(
        CreateFileW(folder.At(L"held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    struct Case {
        const wchar_t* name;
        pym::Deletion result;
        bool remains;
    } cases[] = {
        {L"plain", pym::Deletion::kGone, false},  {L"missing", pym::Deletion::kGone, false},
        {L"hard", pym::Deletion::kRefused, true}, {L"dir", pym::Deletion::kRefused, true},
        {L"held", pym::Deletion::kInUse, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pym::DeletePlainFile(folder.path(), c.name), c.result) << c.name;
        // The deletion takes effect when the last handle closes, and DeletePlainFile has closed
        // its own by the time it returns.
        EXPECT_EQ(folder.Exists(c.name), c.remains) << c.name;
    }
    EXPECT_EQ(folder.Read(L"shared"), "someone's\n");
}

TEST(SafeFile, ReadsAWholeFile) {
    const Folder folder;
    // 5 + 1 + 2 + 5 characters make 13; the 14th is the literal's own terminating zero. A read
    // that stopped at a zero or changed line ends would show.
    const std::string bytes("chunk\0\r\nbytes", 14);
    for (const std::string& text : {std::string(), bytes}) {
        folder.Write(L"whole", text);
        const pym::UniqueFile file(CreateFileW(folder.At(L"whole").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
        // Old content shows that an empty file clears the string instead of leaving it as it was.
        std::string read = "stale";
        ASSERT_TRUE(pym::ReadWholeFile(file.get(), read));
        EXPECT_EQ(read, text);
    }
    std::string none;
    EXPECT_FALSE(pym::ReadWholeFile(INVALID_HANDLE_VALUE, none));
}

}  // namespace
