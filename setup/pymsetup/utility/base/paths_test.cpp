// The path helpers: joining, the folder and file name of a path, trailing separators, names and existence.
#include "paths.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Checks the path helpers against tables of cases, one table per test, with the inputs streamed
// into the failure message so that the failing row can be told. The cases lean on the edges: empty
// strings, drive roots, mixed separators and letter case beyond ASCII. Only the existence test
// touches the disk, with paths that JoinPath builds on the system folder.
TEST(Paths, JoinPutsOneSeparatorBetween) {
    const struct {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* joined;
    } cases[] = {
        {L"C:\\dir", L"a.txt", L"C:\\dir\\a.txt"},
        {L"C:\\dir\\", L"a.txt", L"C:\\dir\\a.txt"},
        {L"C:/dir/", L"a.txt", L"C:/dir/a.txt"},
        {L"", L"a.txt", L"a.txt"},
        {L"C:\\", L"*", L"C:\\*"},
    };
    // JoinPath returns a std::wstring, so the comparison is of text and not of two pointers.
    for (const auto& c : cases) EXPECT_EQ(pym::JoinPath(c.folder, c.name), c.joined) << c.folder << L" + " << c.name;
}

// ParentFolder and FileNameOf cut at the same separator, so one path gives both expectations. In
// "C:\dir\" the last separator is the trailing one, which makes the folder "C:\dir" and the name
// empty.
TEST(Paths, FolderAndFileNameSplitAtTheLastSeparator) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\dir\\sub\\a.lnk", L"C:\\dir\\sub", L"a.lnk"},
        {L"C:\\a.exe", L"C:\\", L"a.exe"},
        {L"C:\\", L"C:\\", L""},
        {L"C:\\dir\\", L"C:\\dir", L""},
        {L"C:/dir/a.txt", L"C:/dir", L"a.txt"},
        {L"C:\\dir/a.txt", L"C:\\dir", L"a.txt"},
        {L"\\a.txt", L"\\", L"a.txt"},
        {L"\\\\server\\share\\a.txt", L"\\\\server\\share", L"a.txt"},
        {L"a.exe", L"", L"a.exe"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pym::ParentFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(pym::FileNameOf(c.path), c.name) << c.path;
    }
}

TEST(Paths, TrailingSeparators) {
    const struct {
        const wchar_t* path;
        const wchar_t* with;
        const wchar_t* without;
        const wchar_t* withoutKeepingRoot;  // keep = 3
    } cases[] = {
        {L"C:\\dir", L"C:\\dir\\", L"C:\\dir", L"C:\\dir"},
        {L"C:\\dir\\", L"C:\\dir\\", L"C:\\dir", L"C:\\dir"},
        {L"C:\\dir\\/\\", L"C:\\dir\\/\\", L"C:\\dir", L"C:\\dir"},
        {L"C:/dir/", L"C:/dir/", L"C:/dir", L"C:/dir"},
        {L"C:\\", L"C:\\", L"C:", L"C:\\"},
        {L"\\", L"\\", L"", L"\\"},
        {L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pym::WithTrailingSeparator(c.path), c.with) << c.path;
        // With the default keep of 0 a root loses its separator too: "C:\" becomes "C:" and "\"
        // becomes empty.
        EXPECT_EQ(pym::WithoutTrailingSeparators(c.path), c.without) << c.path;
        // With 3, "C:\" is already at the limit and stays whole, while "C:\dir\/\" drops from 9
        // units to 6 and stops at a letter before the limit matters.
        EXPECT_EQ(pym::WithoutTrailingSeparators(c.path, 3), c.withoutKeepingRoot) << c.path;
    }
}

TEST(Paths, NamesCompareAsWindowsDoesLetterCaseAside) {
    const struct {
        const wchar_t* text;
        const wchar_t* tail;
        // The two results differ where the tail is only part of the text: "C:\Apps\VelaWallPaper"
        // ends in "\velawallpaper" without equalling it. The leading `\` of a tail also rejects
        // "C:\AppsVelaWallpaper", where the name starts inside a component.
        bool same;
        bool ends;
    } cases[] = {
        {L"VelaWallPaper", L"VelaWallpaper", true, true},
        {L"C:\\Apps\\VelaWallPaper", L"\\velawallpaper", false, true},
        {L"C:\\Apps\\VelaWallPaper", L"VelaWallPaper", false, true},
        {L"C:\\AppsVelaWallpaper", L"\\VelaWallpaper", false, false},
        {L"Wallpaper", L"VelaWallpaper", false, false},  // shorter than the tail
        {L"ÄPFEL", L"äpfel", true, true},                // letters beyond ASCII too
        {L"壁纸", L"壁纸", true, true},
        {L"壁纸", L"壁", false, false},
        {L"", L"", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pym::SameName(c.text, c.tail), c.same) << c.text << L" / " << c.tail;
        EXPECT_EQ(pym::EndsWithName(c.text, c.tail), c.ends) << c.text << L" / " << c.tail;
    }
}

TEST(Paths, ExistsForFilesAndFoldersOnly) {
    wchar_t system[MAX_PATH] = {};
    // A return of 0 means failure, and the assertion then stops the test before the empty buffer
    // is used as a path.
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const struct {
        // An owned string, because JoinPath returns temporaries that a plain pointer would
        // outlive.
        std::wstring path;
        bool exists;
    } cases[] = {
        {system, true},
        {pym::JoinPath(system, L"kernel32.dll"), true},
        {pym::JoinPath(system, L"pym-no-such-file.none"), false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pym::PathExists(c.path), c.exists) << c.path;
}

}  // namespace
