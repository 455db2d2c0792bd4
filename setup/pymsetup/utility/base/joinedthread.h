// A thread its owner waits for whenever the owner goes, so nothing the thread uses is torn down under it.
#pragma once

#include <functional>
#include <thread>

namespace pym {

class JoinedThread {
public:
    JoinedThread() = default;
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    ~JoinedThread() { Join(); }

    // Runs `body` on a new thread, once an earlier one has ended; false when no thread could be made.
    bool Start(std::function<void()> body);
    void Join();

private:
    std::thread thread_;
};

}  // namespace pym
