// The state a window keeps for its control tree: where notifications go, focus, timers and what needs redoing.
#pragma once

#include "controls.h"
#include "notify.h"
#include "timers.h"

#include <functional>

namespace pym::uikit {

class UiManager final : public ControlHost {
public:
    explicit UiManager(TimerClock& clock) : timers_(clock) {}
    UiManager(const UiManager&) = delete;
    UiManager& operator=(const UiManager&) = delete;
    ~UiManager();  // not through ControlHost: the window owns it

    // Makes `root` (null: none), a control without a parent, this manager's tree; its controls then notify,
    // invalidate and run timers here. The timers of the tree before end. Destroying the root detaches it.
    bool Attach(ControlUI* root);  // false (nothing changes) for a control with a parent
    ControlUI* Root() const override { return root_; }

    // Where notifications go (the window's message map); without a sink they are dropped.
    void SetSink(std::function<void(const Notification&)> sink) { sink_ = std::move(sink); }
    void Notify(const Notification& n) const;
    void Notify(ControlUI* sender, NotifyKind kind, uintptr_t wParam = 0, intptr_t lParam = 0) const override;

    // Geometry changes need a layout pass (and a paint); appearance changes only a paint. The window learns of
    // the first request after ClearNeeds through `onNeed` (it invalidates itself).
    void SetOnNeed(std::function<void()> onNeed) { onNeed_ = std::move(onNeed); }
    void NeedLayout() override {
        const bool first = !needsPaint_;
        needsLayout_ = needsPaint_ = true;
        if (first && onNeed_) onNeed_();
    }
    void NeedPaint() override {
        const bool first = !needsPaint_;
        needsPaint_ = true;
        if (first && onNeed_) onNeed_();
    }
    bool NeedsLayout() const { return needsLayout_; }
    bool NeedsPaint() const { return needsPaint_; }
    void ClearNeeds() { needsLayout_ = needsPaint_ = false; }
    void LayoutDone() { needsLayout_ = false; }

    ControlUI* Focused() const override { return focused_; }
    void SetFocus(ControlUI* control) override;

    TimerMap& Timers() { return timers_; }
    bool SetTimer(ControlUI* control, uintptr_t id, unsigned periodMs) override {
        return timers_.Set(control, id, periodMs);
    }
    bool KillTimer(ControlUI* control, uintptr_t id) override { return timers_.Kill(control, id); }
    // A timer tick by system id: sends its "timer" notification; false for an id that is no running timer.
    bool OnTimerTick(uintptr_t systemId);

    // The control and everything below it leave the tree: their timers end and they lose the focus; the window
    // hears of each through `onRemoved` (before it is destroyed).
    void ControlsRemoved(ControlUI& control) override;
    void SetOnRemoved(std::function<void(ControlUI&)> onRemoved) { onRemoved_ = std::move(onRemoved); }
    // Grows whenever controls leave the tree: code that notifies and then goes on with controls it holds checks
    // it, since a handler may have removed them.
    unsigned Removals() const override { return removals_; }
    void RootDestroyed() override { Attach(nullptr); }

private:
    ControlUI* root_ = nullptr;
    ControlUI* focused_ = nullptr;
    std::function<void(const Notification&)> sink_;
    std::function<void()> onNeed_;
    std::function<void(ControlUI&)> onRemoved_;
    TimerMap timers_;
    bool needsLayout_ = false, needsPaint_ = false;
    unsigned removals_ = 0;
};

}  // namespace pym::uikit
