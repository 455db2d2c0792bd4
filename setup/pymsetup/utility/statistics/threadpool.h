// A FIFO task queue served by worker threads, the task interface and a task that wraps one callable.
#pragma once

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

    bool IsStopped() override;
    // Starts the workers unless the pool runs already.
    void Start();
    // Stops and joins the workers; tasks still queued are dropped unrun.
    void Stop();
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
    std::condition_variable wakeUp_;
    int32_t threadCount_ = 1;
};
