// The first view's pure parts: the picked folder's base check, the needed space and its message, the refusals' boxes.
#include "dlginstall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Table-driven tests of functions that take plain values, so no window is opened. Each table row
// pairs an input with its expected result, and a loop runs the function under test on it. The
// input is streamed into the assertion, so that a failure names its row.
TEST(DlgInstallView, PickedFolderGetsTheBaseUnlessItAlreadyEndsInIt) {
    const std::wstring base = L"Quorvex\\VelaWallPaper";
    const struct {
        std::wstring chosen, base, checked, folder;
    } cases[] = {
        {L"D:\\Apps", base, L"", L"D:\\Apps\\Quorvex\\VelaWallPaper"},
        {L"C:\\", base, L"", L"C:\\Quorvex\\VelaWallPaper"},  // a root: no second '\'
        {L"D:\\Apps/", base, L"", L"D:\\Apps/Quorvex\\VelaWallPaper"},
        {L"D:\\Apps\\Quorvex\\VelaWallPaper", base, L"yes", L"D:\\Apps\\Quorvex\\VelaWallPaper"},
        {L"D:\\Apps/Quorvex/VelaWallPaper", base, L"yes", L"D:\\Apps/Quorvex/VelaWallPaper"},
        {L"D:\\Quorvex\\VelaWallPaper\\", base, L"yes", L"D:\\Quorvex\\VelaWallPaper\\"},
        {L"D:\\Apps\\VelaWallPaper", base, L"", L"D:\\Apps\\VelaWallPaper\\Quorvex\\VelaWallPaper"},  // one level
        {L"D:\\Apps\\quorvex\\velawallpaper", base, L"yes", L"D:\\Apps\\quorvex\\velawallpaper"},     // Windows names
        {L"D:\\AppsQuorvex\\VelaWallPaper", base, L"", L"D:\\AppsQuorvex\\VelaWallPaper\\Quorvex\\VelaWallPaper"},
        {L"D:\\Apps\\VelaWallPaper", L"VelaWallPaper", L"yes", L"D:\\Apps\\VelaWallPaper"},  // a one-level base
        {L"VelaWallPaper", base, L"", L"VelaWallPaper\\Quorvex\\VelaWallPaper"},  // fewer components than the base
    };
    for (const auto& c : cases) {
        // Any text in `checked` stands for true. In those rows PickedInstallFolder must give back
        // the chosen path exactly, its slashes, letter case and trailing separator included.
        EXPECT_EQ(CheckDir(c.chosen, c.base), !c.checked.empty()) << c.chosen;
        EXPECT_EQ(PickedInstallFolder(c.chosen, c.base), c.folder) << c.chosen;
    }
}

// Reading stops at the first character that is no digit, and a unit is not applied: "12MB" gives
// 12 bytes. Text without leading digits gives 0.
TEST(DlgInstallView, NeededSpaceIsALeadingUnsignedNumber) {
    const struct {
        std::wstring text;
        // 64 bits wide, as 5000000000 is already above the 32-bit maximum of 4294967295.
        uint64_t bytes;
    } cases[] = {
        {L"182958560", 182958560},
        {L"20048128", 20048128},
        {L"18446744073709551615", UINT64_MAX},
        {L"5000000000", 5000000000ULL},
        {L"12MB", 12},
        {L"", 0},
        {L"many", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNeededBytes(c.text), c.bytes) << c.text;
}

TEST(DlgInstallView, DiskSpaceMessageGivesSinglePrecisionMegabytes) {
    // Builds the whole expected text around the figure, so wording and rounding are checked
    // together: 182958560 / 1048576 = 174.4829, shown as 174.48.
    const auto message = [](const wchar_t* figure) {
        return std::wstring(L"磁盘剩余可用空间不足,安装程序需要") + figure + L"MB的空间来完成安装！";
    };
    const struct {
        uint64_t bytes;
        const wchar_t* figure;
    } cases[] = {
        {182958560, L"174.48"},
        {20048128, L"19.12"},
        {0, L"0.00"},
        {1048576, L"1.00"},
        // 10^15 bytes are 953674316.41 MB in double precision; the nearest float of 10^15 gives this.
        {1000000000000000ULL, L"953674304.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(DiskSpaceMessage(c.bytes), message(c.figure)) << c.bytes;
}

TEST(DlgInstallView, RefusedFolderMessages) {
    EXPECT_EQ(FolderRefusalMessage(FolderRefusal::TooLong), L"安装路径过长，请重新修改！");
    // The five refusals other than TooLong share one text. The cast is needed because a scoped
    // enum does not turn into a number by itself when streamed.
    for (FolderRefusal refusal : {FolderRefusal::NotFullPath, FolderRefusal::DriveRoot, FolderRefusal::BadName,
                                  FolderRefusal::NotAFolder, FolderRefusal::NoDrive})
        EXPECT_EQ(FolderRefusalMessage(refusal), L"安装路径非法，请重新修改！") << static_cast<int>(refusal);
}
