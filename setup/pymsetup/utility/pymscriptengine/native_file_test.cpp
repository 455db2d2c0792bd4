// The shell operation's flags in attended and unattended runs, and the bounded retry of a held file.
#include "native_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ShellOperationFlags, UnattendedRunsShowNoShellDialog) {
    constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    const struct {
        FILEOP_FLAGS attended;  // copy 0x214, move and quiet delete 0x614, delete 0x14
        FILEOP_FLAGS unattended;
    } cases[] = {{0x214, kNoUi}, {0x614, kNoUi}, {0x14, kNoUi}};
    for (const auto& c : cases) {
        EXPECT_EQ(pym::ShellOperationFlags(c.attended, false), c.attended) << c.attended;
        EXPECT_EQ(pym::ShellOperationFlags(c.attended, true), c.unattended) << c.attended;
    }
    // Never asks for the recycle bin, attended or not.
    EXPECT_EQ(pym::ShellOperationFlags(0x14, true) & FOF_ALLOWUNDO, 0);
}

// An attempt that fails with `error` for `failures` tries, then succeeds; the pauses it was given.
struct Scripted {
    DWORD error;
    int failures;
    int tries = 0;
    std::vector<DWORD> pauses;
    DWORD Run() {
        return pym::RetryWhileHeld([this] { return ++tries <= failures ? error : 0; },
                                   [this](DWORD ms) { pauses.push_back(ms); });
    }
};

DWORD Sum(const std::vector<DWORD>& pauses) {
    DWORD sum = 0;
    for (const DWORD ms : pauses) sum += ms;
    return sum;
}

TEST(RetryWhileHeld, TriesAgainWhileTheFileIsHeld) {
    for (const DWORD held :
         {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_LOCK_VIOLATION}, DWORD{0x78}}) {
        Scripted released{held, 3};
        EXPECT_EQ(released.Run(), 0u) << held;
        EXPECT_EQ(released.tries, 4) << held;
        EXPECT_EQ(released.pauses, (std::vector<DWORD>{25, 50, 100})) << held;
    }
}

TEST(RetryWhileHeld, AFileThatStaysHeldFailsWithinTheBound) {
    Scripted held{ERROR_SHARING_VIOLATION, 1000};
    EXPECT_EQ(held.Run(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(held.tries, pym::kHoldTries);
    EXPECT_EQ(Sum(held.pauses), pym::kHoldPauseTotalMs);
    EXPECT_LE(Sum(held.pauses), 2000u);
}

TEST(RetryWhileHeld, OtherFailuresAndSuccessAreNotRetried) {
    for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_DIR_NOT_EMPTY}, DWORD{ERROR_PATH_NOT_FOUND}}) {
        Scripted other{error, 1000};
        EXPECT_EQ(other.Run(), error);
        EXPECT_EQ(other.tries, 1);
        EXPECT_TRUE(other.pauses.empty());
    }
    Scripted success{ERROR_SHARING_VIOLATION, 0};
    EXPECT_EQ(success.Run(), 0u);
    EXPECT_EQ(success.tries, 1);
}

}  // namespace
