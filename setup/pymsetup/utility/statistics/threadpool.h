// A FIFO task queue served by worker threads, the task interface and a task that wraps one callable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IThreadPool {
public:
    virtual bool IsStopped() = 0;
    virtual ~IThreadPool() = default;
};

class IThreadTask {
public:
    virtual void SetPool(IThreadPool* pool) = 0;
    virtual void Cancel() = 0;  // the pool stops while the task runs
    virtual void Run() = 0;
    virtual ~IThreadTask() = default;
};

class EasyTask0 : public IThreadTask {
public:
    explicit EasyTask0(std::function<void()> callable) : callable_(std::move(callable)) {}
    void SetPool(IThreadPool*) override {}
    void Cancel() override {}
    void Run() override { callable_(); }  // an empty callable throws std::bad_function_call

private:
    std::function<void()> callable_;
};

class ThreadPoolImpl : public IThreadPool {
public:
    ThreadPoolImpl() = default;
    ThreadPoolImpl(const ThreadPoolImpl&) = delete;
    ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;
    ~ThreadPoolImpl() override { Stop(); }

    // How long a stop waits by default for the tasks queued when it came.
    static constexpr std::chrono::milliseconds kStopDrain{2000};

    bool IsStopped() override;
    // Starts the workers unless the pool runs already.
    void Start();
    // Stops and joins the workers. The tasks queued when it is called still run, for at most `drain` in all;
    // then the running tasks are cancelled and what is still queued is dropped unrun.
    void Stop(std::chrono::milliseconds drain = kStopDrain);
    // Appends a task and wakes one worker; true once it is queued.
    bool Post(std::shared_ptr<IThreadTask> task);

private:
    void WorkerLoop();

    std::list<std::shared_ptr<IThreadTask>> runningTasks_;
    std::mutex runningLock_;
    std::list<std::shared_ptr<IThreadTask>> queue_;
    std::mutex queueLock_;
    std::vector<std::thread> workers_;
    bool running_ = false;
    bool stopping_ = false;  // a stop waits for the queue to drain
    int busy_ = 0;           // workers running a task
    std::condition_variable wakeUp_;
    std::condition_variable idle_;  // the queue is empty and no worker runs a task
    int32_t threadCount_ = 1;
};
