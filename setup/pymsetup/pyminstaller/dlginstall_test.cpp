// The install window's thread owner: whichever way the window goes, its install thread has ended first.
#include "dlginstall.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(JoinedThread, TheOwnerWaitsForItsThreadWheneverItGoes) {
    std::atomic<int> ended{0};
    {
        JoinedThread thread;
        ASSERT_TRUE(thread.Start([&ended] {
            Sleep(200);
            ++ended;
        }));
        // A second start waits for the first thread before it makes the next.
        ASSERT_TRUE(thread.Start([&ended] {
            Sleep(200);
            ++ended;
        }));
        EXPECT_EQ(ended, 1);
    }
    EXPECT_EQ(ended, 2);
}
