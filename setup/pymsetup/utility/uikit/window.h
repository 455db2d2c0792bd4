// The toolkit's real window: process-wide set-up, the message loop and WindowImplBase, which turns a skin
// layout into a drawn window and its input into notifications.
#pragma once

#include <windows.h>

#include "accessible.h"
#include "controls.h"
#include "manager.h"
#include "notify.h"
#include "painter.h"
#include "shadowwindow.h"
#include "skin.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pym::uikit {

// Process-wide calls. The skin archive is copied, so the caller may release its bytes; a non-empty password is
// refused (the toolkit reads no encrypted skins).
void SetInstance(HINSTANCE instance);
HINSTANCE Instance();
bool SetSkinArchive(const void* data, size_t size, const char* password = "");
// Runs until WM_QUIT and returns its exit code.
int MessageLoop();
// Drops the skin archive; windows still open keep what they loaded.
void Term();

// The DPI of a window's monitor (GetDpiForMonitor from Shcore.dll, else the screen's logical DPI), not snapped.
int MonitorDpi(HWND window);
// Applies a DPI (snapped) to every toolkit window of the process.
void SetAllWindowsDpi(int dpi);

class WindowImplBase;

// Test builds install an answer to the read-only query message (WM_COPYDATA with kQueryId); the product has none.
constexpr ULONG_PTR kQueryId = 0x50594D51;
constexpr ULONG_PTR kReplyId = 0x50594D52;
using QueryHandler = bool (*)(WindowImplBase& window, HWND client, std::wstring_view command);
void SetQueryHandler(QueryHandler handler);
// Test builds may also hear of each window's first painted frame (the benchmarks' figure).
using FirstFrameHandler = void (*)(WindowImplBase& window);
void SetFirstFrameHandler(FirstFrameHandler handler);

class WindowImplBase : public WindowHost, private TimerClock, private AccessibleHost {
public:
    WindowImplBase();
    ~WindowImplBase() override;
    WindowImplBase(const WindowImplBase&) = delete;
    WindowImplBase& operator=(const WindowImplBase&) = delete;

    // Creates the window; the layout then gives its real size. Null when the class or window cannot be made.
    HWND Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int width = CW_USEDEFAULT, int height = CW_USEDEFAULT, HMENU menu = nullptr);
    HWND GetHWND() const { return hwnd_; }
    // Posts WM_CLOSE with the code as wParam.
    void Close(UINT code = IDOK);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // On the owner when there is one, else on the work area of the window's monitor.
    void CenterWindow();
    void SetIcon(UINT resourceId);
    void ShowWindow(bool show = true, bool activate = true);
    void Minimize() override;

    // The control of that name in the whole window; null when the layout has none.
    ControlUI* FindControl(std::string_view name) const;
    // Every control of the class (or a class below it) below `parent` (the whole window for null).
    std::vector<ControlUI*> FindControlsOfClass(ControlUI* parent, std::string_view className) const;

    int Dpi() const { return dpi_; }
    void SetDpi(int dpi);  // snapped; re-lays out and resizes the window
    // Reads the system's theme again (high contrast on or off, its colours) and repaints when it changed; the
    // window does so on WM_SYSCOLORCHANGE and WM_SETTINGCHANGE.
    void UpdatePalette();
    UiManager& Manager() { return manager_; }
    ControlUI* Root() const override { return skin_.root.get(); }
    const Skin& GetSkin() const { return skin_; }
    ControlUI* HotControl() const { return hot_; }
    ControlUI* PushedControl() const { return pushedInside_ ? pushed_ : nullptr; }
    // A control's rectangle on the screen (empty when it is not shown).
    RECT ScreenRect(const ControlUI& control) const;
    // Lays out now when a change asked for it (before hit tests and queries).
    void EnsureLayout();
    // Paints the whole window into its back buffer now (returns false without a window); for measurements.
    bool RenderFrame();

    // Virtuals, in this slot order.
    virtual const wchar_t* GetWindowClassName() const = 0;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void InitWindow() {}
    virtual void OnTimer(const Notification& n) { (void)n; }
    virtual std::wstring GetSkinFile() = 0;
    virtual void OnDestroy() {}
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

protected:
    // The derived window's table (its base must be BaseMap()); null: only the base's.
    virtual const MessageMap* GetMessageMap() const { return nullptr; }
    // The toolkit's table: "timer" to OnTimer, then (its base) a click on "minbtn" minimises.
    const MessageMap& BaseMap() const { return baseMap_; }
    // Every notification of the tree: the window's table first, then the base's.
    virtual void Notify(const Notification& n);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool Start(uintptr_t systemId, unsigned periodMs) override;
    void Stop(uintptr_t systemId) override;
    HWND Window() const override { return hwnd_; }
    ControlUI* FocusedControl() const override { return manager_.Focused(); }
    // A screen reader's click is posted: its call must not wait for what the click opens (a message box).
    void DoDefaultAction(ControlUI& control) override;

    bool OnCreate();
    void OnPaint();
    // Paints the tree into the back buffer (only `clip`, or all of it) and copies that part onto `target`.
    bool PaintIntoBuffer(const Rect* clip, HDC target);
    // What the window owns beside its HWND (accessibility object, timers, shadow, children), released once.
    void ReleaseWindowObjects();
    void Layout();
    void ApplyWindowSize();
    void UpdateRegion();
    void CreateShadow();
    void UpdateShadow(bool resized);
    LRESULT HitTestNonClient(LPARAM lParam);
    ControlUI* InputControlAt(POINT client);
    void SetHot(ControlUI* control);
    void OnMouseMove(POINT client);
    void OnButtonDown(POINT client);
    void OnButtonUp(POINT client);
    bool OnKeyDown(WPARAM key);
    void MoveFocus(bool backwards);
    void FocusControl(ControlUI* control, bool byKeyboard);
    void Activate(ControlUI& control);  // a click: options change state, then the "click" notification
    void SyncEdits();                   // native children follow their controls
    void OnEditChanged(HWND edit);
    void UpdateToolTip();
    void DestroyChildren();
    friend bool PreTranslateForToolkit(MSG& msg);

    struct Native;  // children, shadow, tool tip, icons: the window's owned system objects
    HWND hwnd_ = nullptr;
    Skin skin_;
    UiManager manager_;
    MessageMap minimizeMap_;
    MessageMap baseMap_;
    std::unique_ptr<Painter> painter_;
    std::unique_ptr<Native> native_;
    int dpi_ = 96;
    ControlUI* hot_ = nullptr;
    ControlUI* pushed_ = nullptr;
    bool pushedInside_ = false;
    bool showFocus_ = false;
    bool trackingLeave_ = false;
    bool childrenAllowed_ = false;  // after the first frame (or at once for a hidden window)
    bool createdVisible_ = false;
    WindowAccessible* accessible_ = nullptr;
};

}  // namespace pym::uikit
