// The install log: pruning of other days' files, today's dated file, appending, the line pattern.
#include "baselog.h"

#include "textconv.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Runs the log code against real files in a throwaway folder under the temp path. Each test
// creates a TempFolder, fills it with files whose names come from DateName, calls the code under
// test, then checks which names survive or what the file holds. DateName rebuilds the daily name
// on its own from local time, so the tests check the naming as well. CBaseLog is a process-wide
// singleton, so the logger opened by the second test outlives its folder object.
class TempFolder {
public:
    TempFolder() {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "pymlog" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter_++);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        // RemoveDirectoryA only takes an empty directory, so the files go first. The pattern also
        // yields "." and "..", on which DeleteFileA simply fails.
        WIN32_FIND_DATAA entry{};
        HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do DeleteFileA((path_ + "\\" + entry.cFileName).c_str());
            while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void Write(const std::string& name, const std::string& text = "x") const {
        std::ofstream(path_ + "\\" + name, std::ios::binary) << text;
    }
    bool Exists(const std::string& name) const {
        return GetFileAttributesA((path_ + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

private:
    // With the process id, this keeps folder names distinct between test processes and between
    // objects within one.
    static inline int counter_ = 0;
    std::string path_;
};

std::string DateName(const char* base, int dayOffset) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The day shift goes through FILETIME, which counts 100 ns units, so month and year ends come
    // out right: offset -1 on 1 March gives the last day of February.
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    t.QuadPart += static_cast<LONGLONG>(dayOffset) * 24 * 3600 * 10000000LL;
    ft = {t.LowPart, t.HighPart};
    FileTimeToSystemTime(&ft, &now);
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s_%04d-%02d-%02d.log", base, now.wYear, now.wMonth, now.wDay);
    return name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(PruneOldLogs, KeepsTodayAndFilesThatDoNotStartWithTheBaseName) {
    const TempFolder folder;
    const std::string today = DateName("VelaWallPaperInstall", 0);
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {today, true},
        {DateName("VelaWallPaperInstall", -1), false},
        {"VelaWallPaperInstall_anything", false},
        {"VelaWallPaperInstall_", false},
        {"VelaWallPaperInstall.log", true},      // the undated base path is the start-up's business
        {"myVelaWallPaperInstall_1.log", true},  // the base name further on
        {"VelaWallPaperInstallX_1.log", true},   // longer name before the '_'
        {"velawallpaperinstall_old.log", true},  // the comparison is case-sensitive
        {"other.txt", true},
    };
    for (const Case& c : cases) folder.Write(c.name);
    PruneOldLogs(pym::AnsiToWide(folder.path()), L"VelaWallPaperInstall");
    for (const Case& c : cases) EXPECT_EQ(folder.Exists(c.name), c.kept) << c.name;
}

TEST(CBaseLog, WritesTodaysDatedFileAppendingWithThePattern) {
    const TempFolder folder;
    const std::string today = DateName("VelaWallPaperInstall", 0);
    folder.Write(today, "earlier line\n");
    folder.Write(DateName("VelaWallPaperInstall", -1));

    CBaseLog::GetInstance().InitLogger(pym::AnsiToWide(folder.path()) + L"\\VelaWallPaperInstall.log");
    ASSERT_TRUE(CBaseLog::GetInstance().Logger());
    PYM_LOG_INFO("log:{}", "hello");
    // Must stay on the line directly after the PYM_LOG_INFO call, whose __LINE__ it reconstructs
    // for the pattern below.
    const int line = __LINE__ - 1;

    EXPECT_FALSE(folder.Exists(DateName("VelaWallPaperInstall", -1)));
    EXPECT_FALSE(folder.Exists("VelaWallPaperInstall.log"));
    const std::string text = ReadAll(folder.path() + "\\" + today);  // flushed at once
    ASSERT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
    const std::regex pattern(
        "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[info\\] \\[\\d+\\] "
        "\\[baselog_test\\.cpp TestBody: " +
        std::to_string(line) + "\\] log:hello\r?\n");
    // "earlier line\n" is 13 characters, so the rest is what this run appended. regex_match must
    // cover all of it, so a second line would fail the test.
    EXPECT_TRUE(std::regex_match(text.substr(13), pattern)) << text;
}
