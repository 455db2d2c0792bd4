// The install folder rules both run modes apply before anything is written, and the fixed folder name.
#include "installfolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "handles.h"
#include "paths.h"

namespace {

// A file and a folder of this test's own in the temp folder, gone afterwards.
class Scratch {
public:
    Scratch() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = pym::JoinPath(temp, L"pym-folder-rules-" + std::to_wstring(GetCurrentProcessId()));
        CreateDirectoryW(folder_.c_str(), nullptr);
        file_ = pym::JoinPath(folder_, L"file.txt");
        // The file needs no content, as the rules look only at its attributes. It is opened
        // without sharing, so a handle still open at teardown would make DeleteFileW fail; hence a
        // local, not a member.
        pym::UniqueFile made(
            CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    ~Scratch() {
        // The file goes first: RemoveDirectoryW removes only an empty folder.
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    const std::wstring& folder() const { return folder_; }
    const std::wstring& file() const { return file_; }

private:
    std::wstring folder_, file_;
};

// A drive letter the machine has no drive for.
std::wstring MissingDrive() {
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask is A, so Z is bit 25. The search ends at D, and the result is empty when D
    // to Z are all in use.
    for (wchar_t letter = L'Z'; letter > L'C'; --letter)
        if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter) + L":\\Apps";
    return L"";
}

}  // namespace

TEST(InstallFolder, RulesOfBothRunModes) {
    const Scratch scratch;
    const std::wstring missing = MissingDrive();
    // An empty path would be refused as NotFullPath, so the NoDrive row would test the wrong rule.
    ASSERT_FALSE(missing.empty());
    // With zero lengths the payload checks are skipped and only the folder's own length counts.
    const EntryNameLengths none;
    const struct {
        std::wstring folder;
        FolderRefusal refusal;
    } cases[] = {
        {L"C:\\Apps\\Vela", FolderRefusal::None},  // need not exist: the install makes it
        {L"c:\\Apps\\Vela\\", FolderRefusal::None},
        {L"C:\\Apps/Vela", FolderRefusal::None},
        {scratch.folder(), FolderRefusal::None},
        {L"", FolderRefusal::NotFullPath},
        {L"Apps", FolderRefusal::NotFullPath},
        {L"\\Apps", FolderRefusal::NotFullPath},
        {L"C:", FolderRefusal::NotFullPath},
        {L"C:Apps", FolderRefusal::NotFullPath},
        {L"C:/Apps", FolderRefusal::NotFullPath},
        {L"\\\\server\\share\\Apps", FolderRefusal::NotFullPath},
        {L"\\\\?\\C:\\Apps", FolderRefusal::NotFullPath},
        {L"C:\\", FolderRefusal::DriveRoot},
        {L"d:\\\\", FolderRefusal::DriveRoot},
        {L"C:\\Apps\\Vela.", FolderRefusal::BadName},
        {L"C:\\Apps\\Vela ", FolderRefusal::BadName},
        {L"C:\\Apps.\\Vela", FolderRefusal::BadName},
        {L"C:\\Apps\\..\\Vela", FolderRefusal::BadName},
        {L"C:\\Apps\\.", FolderRefusal::BadName},
        {scratch.file(), FolderRefusal::NotAFolder},
        {scratch.file() + L"\\Vela", FolderRefusal::NotAFolder},
        {missing, FolderRefusal::NoDrive},
        {L"C:\\" + std::wstring(244, L'a'), FolderRefusal::None},  // 247 units: the longest folder
        {L"C:\\" + std::wstring(245, L'a'), FolderRefusal::TooLong},
        {L"C:\\" + std::wstring(400, L'a'), FolderRefusal::TooLong},
    };
    // The first rule broken decides, and the disk is asked last. The path below scratch.file()
    // climbs one level, meets the file and gives NotAFolder; the missing drive climbs to its root
    // and gives NoDrive.
    for (const auto& c : cases)
        EXPECT_EQ(CheckInstallFolder(c.folder, none), c.refusal) << c.folder << L": " << DescribeRefusal(c.refusal);
}

TEST(InstallFolder, LongestPayloadPathsMustFitBelowIt) {
    EntryNameLengths payload;
    payload.file = 27;    // "cef3_89.0.15\32\libcef.dll"
    payload.folder = 15;  // "cef3_89.0.15\32"
    // `length` counts the "C:\" too, hence the 3 taken off.
    const auto folder = [](size_t length) { return L"C:\\" + std::wstring(length - 3, L'a'); };
    EXPECT_EQ(CheckInstallFolder(folder(231), payload), FolderRefusal::None);  // 231 + 1 + 27 = 259
    // Both limits are passed at once here: 232 + 1 + 27 = 260 for the file (259 allowed) and 232 +
    // 1 + 15 = 248 for the folder (247 allowed).
    EXPECT_EQ(CheckInstallFolder(folder(232), payload), FolderRefusal::TooLong);
    payload.folder = 30;  // a folder entry deeper than the file's: 216 + 1 + 30 = 247
    EXPECT_EQ(CheckInstallFolder(folder(216), payload), FolderRefusal::None);
    // Only the folder limit refuses this one: 217 + 1 + 30 = 248, while the file would still fit
    // with 245.
    EXPECT_EQ(CheckInstallFolder(folder(217), payload), FolderRefusal::TooLong);
}

// Unlike the view's base check, which compares whole path components, this one compares only the
// end of the text.
TEST(InstallFolder, FixedFolderNameIsAppendedUnlessTheValueEndsInIt) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"D:\\Apps", L"D:\\Apps\\VelaWallpaper"},
        {L"D:\\Apps\\", L"D:\\Apps\\VelaWallpaper"},
        {L"D:\\Apps\\VelaWallpaper", L"D:\\Apps\\VelaWallpaper"},
        {L"D:\\AppsVelaWallpaper", L"D:\\AppsVelaWallpaper"},      // a plain suffix counts
        {L"D:\\Apps\\VelaWallPaper", L"D:\\Apps\\VelaWallPaper"},  // Windows names: letter case aside
        {L"D:\\Apps\\velawallpaper", L"D:\\Apps\\velawallpaper"},
        {L"Vela", L"Vela\\VelaWallpaper"},  // shorter than the name
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyFixedFolderName(c.in), c.out) << c.in;
}

TEST(InstallFolder, FolderThatDoesNotFitIsNeverCutShort) {
    // 303 units are refused before the copy into the MAX_PATH buffer, which would cut them off.
    EXPECT_EQ(ApplyFixedFolderName(L"C:\\" + std::wstring(300, L'a')), L"");
    // The 253 units pass the first length check, but "\VelaWallpaper" adds 14 and makes 267, so
    // PathAppendW fails.
    EXPECT_EQ(ApplyFixedFolderName(L"C:\\" + std::wstring(250, L'a')), L"");  // fits, but not with the name
    const std::wstring fits = L"C:\\" + std::wstring(240, L'a');
    // 243 + 14 = 257 units, which fit in MAX_PATH together with the terminator.
    EXPECT_EQ(ApplyFixedFolderName(fits), fits + L"\\VelaWallpaper");
}
