// The window's client area as an IAccessible, so screen readers see the drawn controls (MSAA).
#pragma once

#include <windows.h>
#include <oleacc.h>

#include "controls.h"

namespace pym::uikit {

// What the accessible object needs of its window.
class AccessibleHost {
public:
    virtual ~AccessibleHost() = default;
    virtual HWND Window() const = 0;      // may be null in tests: then client == screen coordinates
    virtual ControlUI* Root() const = 0;  // the laid-out tree (null: no children)
    virtual ControlUI* FocusedControl() const = 0;
    virtual void DoDefaultAction(ControlUI& control) = 0;  // a click through the window's normal path
};

// A new IAccessible (refcount 1) for the window's client area; the host must outlive every use, so the window
// calls Disconnect() on it in WM_DESTROY, after which every method returns RPC_E_DISCONNECTED / E_FAIL.
// Its children are simple elements (ids 1..N), one per control of the current tree that is no container, in
// document order; they are counted anew on every call.
class WindowAccessible;  // implements IAccessible (IDispatch methods: E_NOTIMPL / 0 type infos)
WindowAccessible* CreateWindowAccessible(AccessibleHost& host);
// Forgets the host; null does nothing. The caller still owns its reference (release it with AsIAccessible).
void Disconnect(WindowAccessible* object);
// The object's IAccessible, without a new reference (null for null).
IAccessible* AsIAccessible(WindowAccessible* object);
// The window's answer to WM_GETOBJECT: for OBJID_CLIENT, LresultFromObject(IID_IAccessible, wParam, object)
// with oleacc.dll loaded at run time (System32 only) — no static import of oleacc; 0 for other object ids, a
// null or disconnected object, or when oleacc is missing.
LRESULT AnswerGetObject(WindowAccessible* object, WPARAM wParam, LPARAM lParam);

}  // namespace pym::uikit
