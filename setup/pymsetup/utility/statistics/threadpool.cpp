// The thread pool's start, stop and worker loop; each worker has COM and OLE of its own.
#include "threadpool.h"

#include <windows.h>

#include <algorithm>

#include "debugtrace.h"
#include "handles.h"

bool ThreadPoolImpl::IsStopped() {
    std::lock_guard<std::mutex> guard(queueLock_);
    return !running_;
}

void ThreadPoolImpl::Start() {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (running_) return;
    running_ = true;
    for (int32_t i = 0; i < threadCount_; ++i) workers_.emplace_back(&ThreadPoolImpl::WorkerLoop, this);
}

void ThreadPoolImpl::Stop(std::chrono::milliseconds drain) {
    {
        std::unique_lock<std::mutex> guard(queueLock_);
        if (!running_ || stopping_) return;
        // Reports queued just before the end still go out, as long as they do not hold the end up for long.
        stopping_ = true;
        idle_.wait_for(guard, drain, [this] { return queue_.empty() && busy_ == 0; });
        stopping_ = false;
        running_ = false;
    }
    wakeUp_.notify_all();
    {
        std::lock_guard<std::mutex> guard(runningLock_);
        for (const auto& task : runningTasks_) task->Cancel();
    }
    // A worker that stops its own pool gets std::thread's resource-deadlock error here.
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.clear();
    }
    workers_.clear();
}

bool ThreadPoolImpl::Post(std::shared_ptr<IThreadTask> task) {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back(std::move(task));
    }
    wakeUp_.notify_one();
    return true;
}

void ThreadPoolImpl::WorkerLoop() {
    const pym::ComApartment com;
    const pym::ComApartment ole(pym::ComApartment::Ole);
    for (;;) {
        std::shared_ptr<IThreadTask> task;
        {
            std::unique_lock<std::mutex> guard(queueLock_);
            wakeUp_.wait(guard, [this] { return !running_ || !queue_.empty(); });
            if (!running_) break;
            task = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        {
            std::lock_guard<std::mutex> guard(runningLock_);
            runningTasks_.push_back(task);
        }
        // Nothing a task throws may leave the thread: that would end the process.
        try {
            task->Run();
        } catch (const std::exception&) {
            pym::DebugTrace(L"thread pool task failed");
        }
        {
            std::lock_guard<std::mutex> guard(runningLock_);
            runningTasks_.erase(std::find(runningTasks_.begin(), runningTasks_.end(), task));
        }
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            --busy_;
        }
        idle_.notify_all();
    }
}
