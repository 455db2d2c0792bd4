// A lock and condition over the system's slim reader/writer lock: no kernel object per wait (a fraction of the
// cost of the C++ runtime's mutex and condition variable here, most of all under Wine).
#pragma once

#include <windows.h>

namespace pym {

class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native() { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds a SlimLock for a scope; may be released and taken again inside it.
class SlimGuard {
public:
    explicit SlimGuard(SlimLock& lock) : lock_(lock) { lock_.lock(); }
    ~SlimGuard() {
        if (held_) lock_.unlock();
    }
    SlimGuard(const SlimGuard&) = delete;
    SlimGuard& operator=(const SlimGuard&) = delete;

    void unlock() {
        lock_.unlock();
        held_ = false;
    }
    void lock() {
        lock_.lock();
        held_ = true;
    }
    SlimLock& mutex() { return lock_; }

private:
    SlimLock& lock_;
    bool held_ = true;
};

class SlimCondition {
public:
    SlimCondition() = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    // Waits with the guard's lock held until ready() is true.
    template <class Ready>
    void Wait(SlimGuard& guard, Ready ready) {
        while (!ready()) SleepConditionVariableSRW(&condition_, guard.mutex().native(), INFINITE, 0);
    }
    void NotifyAll() { WakeAllConditionVariable(&condition_); }
    void NotifyOne() { WakeConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace pym
