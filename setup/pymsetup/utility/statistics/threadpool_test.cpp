// The thread pool's order, start and stop rules, and the statistics module without its library.
#include "threadpool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

#include "statmodule.h"

namespace {

// A gate a task waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false, reached = false;
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        reached = true;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    void WaitReached() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return reached; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Held at its gate until the pool, stopping, cancels it.
class HeldTask : public IThreadTask {
public:
    void SetPool(IThreadPool*) override {}
    void Cancel() override { gate.Open(); }
    void Run() override { gate.Wait(); }
    Gate gate;
};

}  // namespace

TEST(ThreadPool, RunsTasksInPostedOrder) {
    ThreadPoolImpl pool;
    EXPECT_TRUE(pool.IsStopped());
    std::vector<int> ran;
    std::mutex ranLock;
    Gate gate;
    pool.Post(std::make_shared<EasyTask0>([&] { gate.Wait(); }));
    for (int i = 0; i < 5; ++i)
        pool.Post(std::make_shared<EasyTask0>([&, i] {
            std::lock_guard<std::mutex> guard(ranLock);
            ran.push_back(i);
        }));
    pool.Start();
    pool.Start();  // a running pool stays as it is
    EXPECT_FALSE(pool.IsStopped());
    gate.WaitReached();
    gate.Open();
    const auto held = std::make_shared<HeldTask>();
    pool.Post(held);
    held->gate.WaitReached();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    pool.Stop(std::chrono::milliseconds(50));
}

TEST(ThreadPool, StopRunsWhatIsQueuedBeforeTheWorkerEnds) {
    ThreadPoolImpl pool;
    pool.Start();
    Gate gate;
    pool.Post(std::make_shared<EasyTask0>([&] { gate.Wait(); }));
    gate.WaitReached();
    // Queued behind a running task when the stop comes: they still run, in order, within the stop's time.
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) pool.Post(std::make_shared<EasyTask0>([&ran, i] { ran.push_back(i); }));
    std::thread opener([&] {
        Sleep(100);
        gate.Open();
    });
    pool.Stop();
    opener.join();
    EXPECT_TRUE(pool.IsStopped());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(ThreadPool, StopCancelsATaskThatOutlastsItsTimeAndDropsTheRest) {
    ThreadPoolImpl pool;
    pool.Start();
    const auto held = std::make_shared<HeldTask>();
    pool.Post(held);
    held->gate.WaitReached();
    bool dropped = true;
    pool.Post(std::make_shared<EasyTask0>([&] { dropped = false; }));
    pool.Stop(std::chrono::milliseconds(50));
    EXPECT_TRUE(pool.IsStopped());
    EXPECT_TRUE(dropped);
}

TEST(ThreadPool, EmptyCallableIsABadFunctionCall) {
    EasyTask0 task{std::function<void()>()};
    EXPECT_THROW(task.Run(), std::bad_function_call);
}

TEST(StatModule, WithoutLibraryInitIsFalseAndCloseLeavesNothing) {
    StatModule module;
    EXPECT_FALSE(module.Init(L"SOFTWARE\\PymNoSuchKey", L"127.0.0.1", L"C:\\nowhere\\rederi.dll"));
    EXPECT_FALSE(module.IsStopped());  // the pool runs even without the library
    EXPECT_TRUE(module.PostAction(25103));
    module.Close();
    EXPECT_TRUE(module.IsStopped());
    EXPECT_FALSE(module.HasLibrary());
    EXPECT_FALSE(module.HasEntryPoint());
    EXPECT_EQ(StatModule::ReadChannelId(L"SOFTWARE\\PymNoSuchKey"), 4603u);
}
