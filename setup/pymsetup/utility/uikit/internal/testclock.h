// A recording stand-in for the system's timers in the toolkit's tests.
#pragma once

#include "timers.h"

#include <map>

namespace pym::uikit::test {

class FakeClock : public TimerClock {
public:
    bool Start(uintptr_t systemId, unsigned periodMs) override {
        if (refuse) return false;
        running[systemId] = periodMs;
        return true;
    }
    void Stop(uintptr_t systemId) override { running.erase(systemId); }
    std::map<uintptr_t, unsigned> running;  // system id -> period
    bool refuse = false;
};

}  // namespace pym::uikit::test
