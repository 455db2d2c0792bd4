// Held library copies: equal to their sources, readable as the loader reads them, and unchangeable until released.
#include "librarycopies.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "systemtext.h"

namespace {

// Runs LibraryCopies on real files below the temp folder, because what is tested is how Windows
// shares open files. Each test makes a Folders first and a LibraryCopies after it; locals are
// destroyed in reverse order, so the holds are gone before the destructor here deletes the files.
// The process id keeps simultaneous runs apart, but tests in one process use the same folder in
// turn, so each has to leave it empty.
struct Folders {
    std::wstring base, from, to;
    Folders() {
        base = pym::TempFolder() + L"librarycopies_test-" + std::to_wstring(GetCurrentProcessId());
        from = base + L"\\from";
        to = base + L"\\to";
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW(from.c_str(), nullptr);
        CreateDirectoryW(to.c_str(), nullptr);
        Write(from + L"\\a.dll", "first library");
        Write(from + L"\\b.dll", std::string(70000, 'b'));
    }
    ~Folders() {
        // A name that a test never made or already deleted just fails here. RemoveDirectoryW takes
        // only empty folders, so the files go first and the base last.
        for (const wchar_t* name : {L"\\from\\a.dll", L"\\from\\b.dll", L"\\to\\a.dll", L"\\to\\b.dll"})
            DeleteFileW((base + name).c_str());
        RemoveDirectoryW(from.c_str());
        RemoveDirectoryW(to.c_str());
        RemoveDirectoryW(base.c_str());
    }
    static void Write(const std::wstring& path, const std::string& text) {
        // Opened without sharing and closed on return, so the file is free again before Copy opens
        // it for reading.
        const pym::UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
};

// How others may open the copy: the loader's way works, every way to change or replace it does not.
bool Opens(const std::wstring& path, DWORD access, DWORD share) {
    // The handle closes within this statement, so one probe cannot get in the way of the next.
    // OPEN_EXISTING never creates the file.
    return static_cast<bool>(
        pym::UniqueFile(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)));
}

}  // namespace

TEST(LibraryCopies, CopiesAreHeldUnchangeableUntilReleased) {
    const Folders folders;
    LibraryCopies copies;
    ASSERT_TRUE(copies.Copy(folders.from, folders.to, {L"a.dll", L"b.dll"}));
    // The probes for writing and deleting share everything, so a refusal comes from the hold's
    // sharing and not from their own.
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const wchar_t* name : {L"\\a.dll", L"\\b.dll"}) {
        const std::wstring copy = folders.to + name, moved = copy + L".moved";
        SCOPED_TRACE(name);
        // Reading must be shared here, since the hold itself has the file open for reading.
        EXPECT_TRUE(Opens(copy, GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE));
        EXPECT_FALSE(Opens(copy, GENERIC_WRITE, kAll));
        // Deleting and renaming both need DELETE access, which the hold does not share.
        EXPECT_FALSE(Opens(copy, DELETE, kAll));
        EXPECT_FALSE(DeleteFileW(copy.c_str()));
        EXPECT_FALSE(MoveFileExW(copy.c_str(), moved.c_str(), 0));
        // FALSE allows overwriting, so only the hold can stop this copy.
        EXPECT_FALSE(CopyFileW((folders.from + L"\\a.dll").c_str(), copy.c_str(), FALSE));
    }
    copies.Release();
    // Sharing nothing, this open succeeds only when no other handle to the file is left.
    EXPECT_TRUE(Opens(folders.to + L"\\a.dll", GENERIC_WRITE, 0));
    EXPECT_TRUE(DeleteFileW((folders.to + L"\\b.dll").c_str()));
}

TEST(LibraryCopies, CopiesMatchTheirSources) {
    const Folders folders;
    LibraryCopies copies;
    ASSERT_TRUE(copies.Copy(folders.from, folders.to, {L"b.dll"}));
    // Opened while `copies` still holds the file: two readers that share reading can coexist.
    const pym::UniqueFile copy(CreateFileW((folders.to + L"\\b.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    // One byte more than expected, so that a copy with extra bytes at its end would be read as
    // 70001 bytes and fail the comparison.
    std::string bytes(70001, '\0');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(copy.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    bytes.resize(got);
    EXPECT_EQ(bytes, std::string(70000, 'b'));
}

// A set with a missing library holds none of it: what was copied before the failure can be removed at once.
TEST(LibraryCopies, MissingLibraryHoldsNothing) {
    const Folders folders;
    LibraryCopies copies;
    // a.dll is copied and held before missing.dll fails, so there is a hold to give up. The delete
    // below shows both that the copy was made and that nothing holds it.
    EXPECT_FALSE(copies.Copy(folders.from, folders.to, {L"a.dll", L"missing.dll"}));
    EXPECT_TRUE(DeleteFileW((folders.to + L"\\a.dll").c_str()));
}

// Whatever already lies at a copy's name is no copy of ours: it is neither written nor truncated, and the set fails.
TEST(LibraryCopies, NameTakenAlreadyIsNeverWrittenThrough) {
    const Folders folders;
    const std::wstring victim = folders.base + L"\\victim.dat", planted = folders.to + L"\\a.dll";
    Folders::Write(victim, "someone else's file");
    // A hard link is a second name of the same file, so writing to to\a.dll would change
    // victim.dat. Without the link the test would prove nothing, hence the ASSERT.
    ASSERT_TRUE(CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr));
    LibraryCopies copies;
    EXPECT_FALSE(copies.Copy(folders.from, folders.to, {L"a.dll"}));
    char text[64] = {};
    DWORD read = 0;
    {
        // The inner block closes this handle before the delete below, which it would otherwise
        // block, as it does not share deleting.
        const pym::UniqueFile file(
            CreateFileW(victim.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ReadFile(file.get(), text, sizeof text, &read, nullptr);
    }
    EXPECT_EQ(std::string(text, read), "someone else's file");
    // The destructor does not know victim.dat; left behind, it would keep the base folder from
    // being removed.
    EXPECT_TRUE(DeleteFileW(victim.c_str()));
}
