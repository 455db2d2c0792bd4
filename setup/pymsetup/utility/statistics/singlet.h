// CSingleT: a process-wide instance held in a shared pointer, made on first use under a once-flag.
#pragma once

#include <memory>
#include <mutex>

template <typename T>
class CSingleT {
public:
    static std::shared_ptr<T> Instance() {
        std::call_once(once_, [] { instance_ = std::make_shared<T>(); });
        return instance_;
    }

private:
    static inline std::once_flag once_;
    static inline std::shared_ptr<T> instance_;
};
