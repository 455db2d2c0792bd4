// The thread owner that waits for its thread.
#include "joinedthread.h"

#include <exception>

namespace pym {

bool JoinedThread::Start(std::function<void()> body) {
    Join();
    try {
        thread_ = std::thread(std::move(body));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void JoinedThread::Join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // the thread ended its own owner: it is left to end by itself
    else
        thread_.join();
}

}  // namespace pym
