// The per-control timer map.
#include "timers.h"

namespace pym::uikit {

uintptr_t TimerMap::NextFreeId() {
    // Ids are not reused while running; after a wrap the first free one above the reserved range is taken.
    while (next_ < kFirstSystemId || bySystem_.count(next_)) ++next_;
    // Moving on at once means that after 0x1000 comes 0x1001, even if 0x1000 was killed meanwhile.
    // A tick still queued for a killed timer is then not taken for the next one.
    return next_++;
}

bool TimerMap::Set(ControlUI* control, uintptr_t id, unsigned periodMs) {
    if (!control) return false;
    const Key key{control, id};
    const auto found = byKey_.find(key);
    const uintptr_t systemId = found != byKey_.end() ? found->second : NextFreeId();
    if (!clock_.Start(systemId, periodMs)) {
        if (found != byKey_.end()) {
            // The refused restart may have left the earlier timer running with its old period, so
            // it is stopped and both entries go.
            clock_.Stop(systemId);
            bySystem_.erase(systemId);
            byKey_.erase(found);
        }
        return false;
    }
    // Both maps are written only after the clock has started, so a refused new timer leaves no
    // trace.
    byKey_[key] = systemId;
    bySystem_[systemId] = {control, id};
    return true;
}

bool TimerMap::Kill(const ControlUI* control, uintptr_t id) {
    const auto found = byKey_.find({control, id});
    if (found == byKey_.end()) return false;
    clock_.Stop(found->second);
    // Erased first because the system id is read from the byKey_ entry, which must still exist
    // here.
    bySystem_.erase(found->second);
    byKey_.erase(found);
    return true;
}

void TimerMap::KillAll(const ControlUI* control) {
    // Keys sort by control and then by id, so one control's timers lie side by side, beginning at
    // {control, 0}.
    for (auto it = byKey_.lower_bound({control, 0}); it != byKey_.end() && it->first.first == control;) {
        clock_.Stop(it->second);
        bySystem_.erase(it->second);
        it = byKey_.erase(it);
    }
}

void TimerMap::KillAll() {
    for (const auto& [systemId, running] : bySystem_) clock_.Stop(systemId);
    bySystem_.clear();
    byKey_.clear();
}

bool TimerMap::Tick(uintptr_t systemId, Notification& out) const {
    const auto found = bySystem_.find(systemId);
    if (found == bySystem_.end()) return false;
    out = Notification{NotifyKind::Timer, found->second.control, found->second.id, 0};
    return true;
}

uintptr_t TimerMap::SystemId(const ControlUI* control, uintptr_t id) const {
    const auto found = byKey_.find({control, id});
    // 0 can mean "none" because ids are handed out from kFirstSystemId up.
    return found == byKey_.end() ? 0 : found->second;
}

}  // namespace pym::uikit
