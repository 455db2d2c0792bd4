// Calls of script hooks by name, one at a time: the single-threaded script state is never entered by two hooks.
#pragma once

#include <mutex>

class ScriptHooks {
public:
    // The hook under the lock; a hook the scripts don't define is skipped.
    void Call(const char* name);
    // Held for every hook call (recursive); others that touch the script state take it too.
    std::recursive_mutex& Lock() { return lock_; }

private:
    std::recursive_mutex lock_;
};
