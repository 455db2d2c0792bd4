// Per-control timers: each (control, id) pair gets its own system timer id from a clock interface.
#pragma once

#include "notify.h"

#include <cstdint>
#include <map>
#include <utility>

namespace pym::uikit {

// The system's timers (SetTimer/KillTimer on the window; a fake in tests).
class TimerClock {
public:
    virtual ~TimerClock() = default;
    virtual bool Start(uintptr_t systemId, unsigned periodMs) = 0;
    virtual void Stop(uintptr_t systemId) = 0;
};

class TimerMap {
public:
    explicit TimerMap(TimerClock& clock) : clock_(clock) {}
    TimerMap(const TimerMap&) = delete;
    TimerMap& operator=(const TimerMap&) = delete;
    ~TimerMap() { KillAll(); }

    // Starts the control's timer `id`; setting it again restarts it with the new period under the same system
    // id. False for a null control or when the clock refuses (then no timer of that key runs, not even an
    // earlier one).
    bool Set(ControlUI* control, uintptr_t id, unsigned periodMs);
    // False when the control has no timer of that id.
    bool Kill(const ControlUI* control, uintptr_t id);
    // Every timer of the control (it is being removed).
    void KillAll(const ControlUI* control);
    void KillAll();

    // The "timer" notification of a system timer id: the control as sender, its id as wParam. False for an id
    // this map did not hand out (or has killed).
    bool Tick(uintptr_t systemId, Notification& out) const;

    size_t Count() const { return bySystem_.size(); }
    // The system id of a running timer; 0 when there is none.
    uintptr_t SystemId(const ControlUI* control, uintptr_t id) const;

    static constexpr uintptr_t kFirstSystemId = 0x1000;  // below it: ids the window may use for itself

private:
    using Key = std::pair<const ControlUI*, uintptr_t>;
    struct Running {
        ControlUI* control;
        uintptr_t id;
    };
    uintptr_t NextFreeId();

    TimerClock& clock_;
    std::map<Key, uintptr_t> byKey_;
    std::map<uintptr_t, Running> bySystem_;
    uintptr_t next_ = kFirstSystemId;
};

}  // namespace pym::uikit
