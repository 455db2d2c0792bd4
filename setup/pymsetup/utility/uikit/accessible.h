// STUB (replaced by the accessibility branch at merge).
#pragma once
#include <windows.h>
#include <oleacc.h>
#include "controls.h"
namespace pym::uikit {
class AccessibleHost {
public:
    virtual ~AccessibleHost() = default;
    virtual HWND Window() const = 0;
    virtual ControlUI* Root() const = 0;
    virtual ControlUI* FocusedControl() const = 0;
    virtual void DoDefaultAction(ControlUI& control) = 0;
};
class WindowAccessible;
inline WindowAccessible* CreateWindowAccessible(AccessibleHost&) { return nullptr; }
inline void Disconnect(WindowAccessible*) {}
inline IAccessible* AsIAccessible(WindowAccessible*) { return nullptr; }
inline LRESULT AnswerGetObject(WindowAccessible*, WPARAM, LPARAM) { return 0; }
}
