// The window's control-tree state.
#include "manager.h"

namespace pym::uikit {

// Binds one control tree at a time to the window's timers, focus and notification sink. Attach
// ends the old tree's timers and unbinds it before the new root is bound, and detaching goes the
// same way with null.
UiManager::~UiManager() { Attach(nullptr); }

bool UiManager::Attach(ControlUI* root) {
    if (root && root->Parent()) return false;  // controls find their manager through the top of their tree
    if (root_) {
        timers_.KillAll();
        Bind(*root_, nullptr);
    }
    root_ = root;
    focused_ = nullptr;
    if (root_) Bind(*root_, this);
    NeedLayout();
    return true;
}

void UiManager::Notify(const Notification& n) const {
    if (sink_) sink_(n);
}

void UiManager::Notify(ControlUI* sender, NotifyKind kind, uintptr_t wParam, intptr_t lParam) const {
    Notify(Notification{kind, sender, wParam, lParam});
}

void UiManager::SetFocus(ControlUI* control) {
    if (control == focused_) return;
    focused_ = control;
    NeedPaint();
}

bool UiManager::OnTimerTick(uintptr_t systemId) {
    Notification n;
    if (!timers_.Tick(systemId, n)) return false;
    Notify(n);
    return true;
}

void UiManager::ControlsRemoved(ControlUI& control) {
    // The list is complete before the first callback runs, and the removal count is already raised
    // by then, so a handler that compares it sees the change.
    std::vector<ControlUI*> gone = control.FindControlsOfClass("ControlUI");
    gone.push_back(&control);
    ++removals_;
    for (ControlUI* c : gone) {
        timers_.KillAll(c);
        if (c == focused_) focused_ = nullptr;
        if (onRemoved_) onRemoved_(*c);
    }
}

}  // namespace pym::uikit
