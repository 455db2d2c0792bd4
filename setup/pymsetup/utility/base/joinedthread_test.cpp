// The thread owner: whichever way its owner goes, the thread has ended first.
#include "joinedthread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

using pym::JoinedThread;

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
