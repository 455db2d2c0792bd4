// The toolkit window: creation from the skin, drawing through one back buffer, input, focus, the shadow and
// native children it owns, and the process-wide message loop.
#include "window.h"

#include "debugtrace.h"
#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "layout.h"
#include "loadonce.h"
#include "nativeedit.h"
#include "textconv.h"

#include <commctrl.h>

#include <algorithm>

namespace pym::uikit {

namespace {

// Process-wide state; the toolkit runs on one thread.
HINSTANCE g_instance = nullptr;
// Our own copy of the skin, so the buffer given to SetSkinArchive need not outlive that call. The
// archive is opened over this copy and is closed before the copy changes.
std::string g_skinBytes;
SkinArchive g_archive;
QueryHandler g_query = nullptr;
FirstFrameHandler g_firstFrame = nullptr;
// The windows that Tab handling and DPI changes look through. A window joins in OnCreate and
// leaves in ReleaseWindowObjects or in its destructor.
std::vector<WindowImplBase*> g_windows;

bool IsInputControl(const ControlUI& c) { return c.As<ButtonUI>() != nullptr; }
bool IsFocusable(const ControlUI& c) {
    return c.shown && c.IsEnabledInTree() && (c.As<ButtonUI>() || c.As<RichEditUI>());
}

// Right and bottom are exclusive, so two controls that share an edge never both claim a point: 0
// to 10 holds 9 but not 10.
bool Contains(const Rect& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest shown control at the point; later siblings (drawn on top) first.
ControlUI* ControlAt(ControlUI& c, POINT p) {
    // A hidden container, or one the point misses, rules out its whole subtree. A child that
    // reaches beyond its parent's rectangle is not hit there.
    if (!c.shown || !Contains(c.rect, p)) return nullptr;
    if (ContainerUI* box = c.As<ContainerUI>())
        for (size_t i = box->Count(); i-- > 0;)
            if (ControlUI* hit = ControlAt(*box->At(i), p)) return hit;
    return &c;
}

void InitToolTips() {
    HMODULE comctl = LoadOnce(L"comctl32.dll");
    const auto init = GetProc<BOOL WINAPI(const INITCOMMONCONTROLSEX*)>(comctl, "InitCommonControlsEx");
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    // When the entry point is not found, the registration is skipped and creating the tool tip is
    // still tried.
    if (init) init(&icc);
}

// The window's own posted work (after the first frame); a registered id cannot meet a derived window's messages.
UINT DeferredMessage() {
    // Registering the same string gives the same id, and the static keeps it to one call per
    // process.
    static const UINT id = RegisterWindowMessageW(L"PymUikitDeferred");
    return id;
}

constexpr WPARAM kDeferredClick = 1;  // the deferred message's click (lParam: the click's number)

}  // namespace

// Failures are remembered too: a null module is stored under its name, so later requests return
// null at once without another try or trace line.
HMODULE LoadOnce(const wchar_t* name) {
    static std::vector<std::pair<std::wstring, HMODULE>> loaded;
    for (const auto& l : loaded)
        if (l.first == name) return l.second;
    HMODULE m = LoadSystemLibrary(name);
    if (!m) DebugTrace(L"uikit: %ls not loaded (%lu)\r\n", name, GetLastError());
    loaded.emplace_back(name, m);
    return m;
}

// System objects a window owns beside its HWND.
struct WindowImplBase::Native {
    NativeEdits edits;
    ShadowWindow shadow;
    HWND toolTip = nullptr;  // owned by the window, destroyed with it
    const ControlUI* tipFor = nullptr;
    BackBuffer buffer;
    // Screen readers' clicks posted and not yet delivered, by number. A number is never given twice, where the
    // address of a removed control may well be taken by a control made after it.
    std::vector<std::pair<uint32_t, ControlUI*>> clicks;
    // Raised before use, so the first click is number 1.
    uint32_t lastClick = 0;
};

void SetInstance(HINSTANCE instance) { g_instance = instance; }
// Without SetInstance this is the module of the process's executable, where window classes are
// then registered and icons looked up.
HINSTANCE Instance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }

// The former skin is dropped before the arguments are checked, so a refused call leaves no skin
// open. A window created after that gets the empty fallback layout from OnCreate.
bool SetSkinArchive(const void* data, size_t size, const char* password) {
    g_archive.Close();
    g_skinBytes.clear();
    if (password && *password) {
        DebugTrace(L"uikit: encrypted skins are not supported\r\n");
        return false;
    }
    if (!data || size == 0) return false;
    g_skinBytes.assign(static_cast<const char*>(data), size);
    return g_archive.Open(g_skinBytes.data(), g_skinBytes.size());
}

void Term() {
    g_archive.Close();
    // Swapping with an empty string gives the memory back, where clear() may keep the capacity.
    std::string().swap(g_skinBytes);
}

void SetQueryHandler(QueryHandler handler) { g_query = handler; }
void SetFirstFrameHandler(FirstFrameHandler handler) { g_firstFrame = handler; }

bool PreTranslateForToolkit(MSG& msg) {
    // Tab inside a native child moves the toolkit's focus instead of typing a tab.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    // A key sent to the toolkit window itself goes the normal way through WM_KEYDOWN. Handling it
    // here is needed just for children, whose own window procedure would take it.
    if (!root || root == msg.hwnd) return false;
    for (WindowImplBase* w : g_windows)
        if (w->GetHWND() == root) return w->OnKeyDown(msg.wParam);
    return false;
}

// Returns the WM_QUIT code, or -1 when GetMessage fails. Toolkit keys are looked at before
// TranslateMessage, so a consumed Tab produces no character message for the native child.
int MessageLoop() {
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        // GetMessage reports an error as -1, which a plain truth test would take for a message and
        // dispatch with stale contents.
        if (got < 0) {
            DebugTrace(L"uikit: GetMessage failed (%lu)\r\n", GetLastError());
            return -1;
        }
        if (PreTranslateForToolkit(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int MonitorDpi(HWND window) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    // Looked up once per process. Where the function is missing or fails, the screen's own DPI is
    // used, and 96 if that cannot be read either.
    static const auto getDpi =
        GetProc<HRESULT WINAPI(HMONITOR, int, UINT*, UINT*)>(LoadOnce(L"Shcore.dll"), "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (getDpi && monitor && SUCCEEDED(getDpi(monitor, 0 /* effective */, &x, &y)) && x > 0) return static_cast<int>(x);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void SetAllWindowsDpi(int dpi) {
    const std::vector<WindowImplBase*> windows = g_windows;  // a copy: a window's handler may open or close one
    for (WindowImplBase* w : windows) w->SetDpi(dpi);
}

WindowImplBase::WindowImplBase()
    : manager_(static_cast<TimerClock&>(*this)),
      minimizeMap_(BaseMessageMap(*this)),
      baseMap_({{NotifyKind::Timer, "", [this](const Notification& n) { OnTimer(n); }}}, &minimizeMap_),
      native_(std::make_unique<Native>()) {
    // Notifications from the controls come back to the window here and go to its message map.
    manager_.SetSink([this](const Notification& n) { Notify(n); });
    // The request may come before the window exists or after it is gone, hence the check. Several
    // requests before the next WM_PAINT merge into one repaint.
    manager_.SetOnNeed([this] {
        if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    });
    // Clears what the window remembers by a control's address: hover, press, tool tip, pending
    // clicks and native child. A new member that keeps a ControlUI pointer needs its line here, or
    // it will dangle after a removal.
    manager_.SetOnRemoved([this](ControlUI& c) {
        if (hot_ == &c) hot_ = nullptr;
        if (pushed_ == &c) pushed_ = nullptr;
        if (native_->tipFor == &c) native_->tipFor = nullptr;
        auto& clicks = native_->clicks;
        clicks.erase(
            std::remove_if(clicks.begin(), clicks.end(), [&c](const auto& click) { return click.second == &c; }),
            clicks.end());
        native_->edits.Remove(c);
    });
}

WindowImplBase::~WindowImplBase() {
    if (hwnd_) {
        // The window outlived its owner object: detach so no message reaches a destroyed object.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        // With the user data cleared, WM_DESTROY no longer reaches this object, so its release
        // work is done by hand and OnDestroy is not called. hwnd_ must still be set, since Stop
        // ends no timer without it.
        ReleaseWindowObjects();
        DestroyWindow(hwnd_);
    }
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
    manager_.Attach(nullptr);
}

// Runs from WM_DESTROY, or from the destructor when the window still exists. It must come while
// hwnd_ is valid, because the timers are killed through it.
void WindowImplBase::ReleaseWindowObjects() {
    if (accessible_) {
        // A screen reader may still hold the object: cut it off from this window, then drop our reference.
        Disconnect(accessible_);
        // Disconnect comes first: after this Release the object may live on in another holder's
        // hands, and it must not call back into a window that is going away.
        if (IAccessible* a = AsIAccessible(accessible_)) a->Release();
        accessible_ = nullptr;
    }
    manager_.Timers().KillAll();
    native_->shadow.Destroy();
    native_->edits.Clear();
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
}

HWND WindowImplBase::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int width,
                            int height, HMENU menu) {
    // The system's window code (theming, the rich edit) pulls in propsys by bare name, under Wine outside the
    // restricted search: loaded from System32 first, no other copy can be picked up.
    LoadOnce(L"propsys.dll");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = GetWindowClassName();
    // A second window of the same class finds it registered already, which is no failure.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        DebugTrace(L"uikit: window class not registered (%lu)\r\n", GetLastError());
        return nullptr;
    }
    // The object travels as the creation parameter and WindowProc picks it up at WM_NCCREATE.
    // hwnd_ is therefore set and OnCreate has run before this call returns. When OnCreate reports
    // failure the result is null.
    return CreateWindowExW(exStyle, wc.lpszClassName, title ? title : L"", style, x, y, width, height, parent, menu,
                           Instance(), this);
}

// Posted and not sent, so a handler that calls this finishes before the window handles WM_CLOSE.
// The code travels as wParam.
void WindowImplBase::Close(UINT code) { PostMessage(WM_CLOSE, code, 0); }

LRESULT WindowImplBase::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return hwnd_ ? ::SendMessageW(hwnd_, message, wParam, lParam) : 0;
}

bool WindowImplBase::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return hwnd_ && ::PostMessageW(hwnd_, message, wParam, lParam);
}

void WindowImplBase::CenterWindow() {
    if (!hwnd_) return;
    RECT self{}, area{};
    GetWindowRect(hwnd_, &self);
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // With an owner, its monitor counts, even when the owner is hidden or minimized and its
    // rectangle is not used for centering.
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST), &mi);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &area);
    else
        area = mi.rcWork;
    const int w = self.right - self.left, h = self.bottom - self.top;
    // For an area from 0 to 1920 and a window 480 wide, this gives 0 + (1920 - 480) / 2 = 720.
    int left = area.left + (area.right - area.left - w) / 2;
    int top = area.top + (area.bottom - area.top - h) / 2;
    // Keep it on the work area.
    left = std::max<int>(mi.rcWork.left, std::min<int>(left, mi.rcWork.right - w));
    // The lower bound is applied last, so a window taller than the work area keeps its top edge
    // visible. With a work area of 0 to 700 and a height of 900, min gives -200 and max brings it
    // back to 0.
    top = std::max<int>(mi.rcWork.top, std::min<int>(top, mi.rcWork.bottom - h));
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowImplBase::SetIcon(UINT resourceId) {
    if (!hwnd_) return;
    // Shared icons belong to the system; nothing to release.
    HICON big = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    HICON small =
        static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // An icon that could not be loaded leaves the window's present one in place.
    if (big) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void WindowImplBase::ShowWindow(bool show, bool activate) {
    if (hwnd_) ::ShowWindow(hwnd_, show ? (activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void WindowImplBase::Minimize() {
    if (!hwnd_) return;
    // Otherwise the button under the mouse could still be drawn hot when the window is restored.
    SetHot(nullptr);
    ::ShowWindow(hwnd_, SW_MINIMIZE);
}

ControlUI* WindowImplBase::FindControl(std::string_view name) const {
    return skin_.root ? skin_.root->FindControl(name) : nullptr;
}

std::vector<ControlUI*> WindowImplBase::FindControlsOfClass(ControlUI* parent, std::string_view className) const {
    ControlUI* from = parent ? parent : skin_.root.get();
    return from ? from->FindControlsOfClass(className) : std::vector<ControlUI*>{};
}

RECT WindowImplBase::ScreenRect(const ControlUI& control) const {
    RECT r{};
    // A hidden control, or a window not yet created, gives an all-zero rectangle.
    if (!hwnd_ || !control.shown) return r;
    r = {control.rect.left, control.rect.top, control.rect.right, control.rect.bottom};
    // The rectangle is converted as two points, its top left and bottom right corners.
    MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// With no callback given, ticks arrive as WM_TIMER and go through the manager. Before the window
// exists this returns false, so TimerMap::Set fails and records nothing.
bool WindowImplBase::Start(uintptr_t systemId, unsigned periodMs) {
    return hwnd_ && ::SetTimer(hwnd_, systemId, periodMs, nullptr) != 0;
}

void WindowImplBase::Stop(uintptr_t systemId) {
    if (hwnd_) ::KillTimer(hwnd_, systemId);
}

// A window that supplies no map of its own falls back to the base map, which covers timers and
// then goes on to the minimize map.
void WindowImplBase::Notify(const Notification& n) {
    const MessageMap* map = GetMessageMap();
    (map ? map : &baseMap_)->Dispatch(n);
}

// HandleMessage asks this before anything else. An override that sets handled ends the processing
// there, so doing it for WM_CREATE, WM_PAINT or WM_DESTROY also skips the toolkit's own work for
// that message.
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT CALLBACK WindowImplBase::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WindowImplBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<WindowImplBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Some messages arrive before WM_NCCREATE has linked the object, and others after the
    // destructor has cut the link. Both get the system's default handling.
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // A handler's failure must not unwind through the system's dispatcher.
        DebugTrace(L"uikit: exception in the handler of message %u\r\n", message);
        result = DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // The last message a window receives, so the link is cut on both sides. self is written to
    // after its handler has run, so the object must still exist at this point.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

bool WindowImplBase::OnCreate() {
    g_windows.push_back(this);
    // The skin draws the whole window: no system frame or caption.
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX);
    style |= WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);

    std::string error;
    const std::wstring path = GetSkinFile();
    // A skin that cannot be loaded does not stop the window from opening: it gets an empty layout,
    // and the check below supplies a size of 480 by 320 if none was read.
    if (!g_archive.IsOpen() || !LoadSkin(g_archive, skin_, error, WideToUtf8(path))) {
        DebugTrace(L"uikit: skin layout %ls not loaded: %ls\r\n", path.c_str(), Utf8ToWide(error).c_str());
        skin_.root = std::make_unique<VerticalLayoutUI>();
    }
    if (skin_.window.width <= 0 || skin_.window.height <= 0) {
        skin_.window.width = 480;
        skin_.window.height = 320;
    }
    // Attached before InitWindow, since a control cannot set timers without a manager.
    manager_.Attach(skin_.root.get());
    painter_ = std::make_unique<Painter>(g_archive, skin_);
    painter_->SetPalette(SystemPalette());
    dpi_ = SnapDpi(MonitorDpi(hwnd_));
    painter_->SetDpi(dpi_);
    accessible_ = CreateWindowAccessible(*this);
    ApplyWindowSize();
    // Laid out once here so that InitWindow meets controls that already have their rectangles.
    // What it changes is laid out again before the images are prefetched.
    EnsureLayout();
    InitWindow();
    // The first frame's images are decoded while the window is shown and its first paint comes.
    EnsureLayout();
    painter_->Prefetch(*skin_.root);
    return true;
}

// Also used after a DPI change. The frame-changed flag makes the system ask for the client area
// again, which is what makes the style change in OnCreate take effect.
void WindowImplBase::ApplyWindowSize() {
    const WindowInfo w = ScaleWindow(skin_.window, dpi_);
    SetWindowPos(hwnd_, nullptr, 0, 0, w.width, w.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // WM_SIZE comes only when the size really changes, so the region and the layout request are
    // not left to it.
    UpdateRegion();
    manager_.NeedLayout();
}

void WindowImplBase::UpdateRegion() {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    const WindowInfo w = ScaleWindow(skin_.window, dpi_);
    // Without rounding, the region is removed and the window is a plain rectangle again.
    if (w.roundX <= 0 && w.roundY <= 0) {
        SetWindowRgn(hwnd_, nullptr, TRUE);
    } else {
        // The region leaves out its right and bottom edges, hence the + 1. The function takes the
        // width and height of the corner ellipse, so a radius of 8 is passed as 16.
        UniqueGdiObject region(
            CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, 2 * w.roundX, 2 * w.roundY));
        // The system owns the region once it is set.
        if (region && SetWindowRgn(hwnd_, static_cast<HRGN>(region.get()), TRUE)) region.release();
    }
    UpdateShadow(true);
}

void WindowImplBase::CreateShadow() {
    // Repeated calls are harmless: an existing shadow stays as it is, and a skin without one never
    // gets it.
    if (native_->shadow || !skin_.window.shadow || !hwnd_) return;
    native_->shadow.Create();
    UpdateShadow(true);
}

void WindowImplBase::UpdateShadow(bool resized) {
    if (!native_->shadow) return;
    const WindowInfo w = ScaleWindow(skin_.window, dpi_);
    // The shadow takes a single radius, so the larger of the two is used.
    native_->shadow.Update(hwnd_, dpi_, std::max(w.roundX, w.roundY), resized);
}

// Called before anything that reads control rectangles, such as painting, hit tests and moving the
// focus. Layout happens here on demand, so several changes in a row cost one pass.
void WindowImplBase::EnsureLayout() {
    if (!hwnd_ || !skin_.root) return;
    if (manager_.NeedsLayout())
        Layout();
    else if (manager_.NeedsPaint())
        SyncEdits();  // a text or state change of a native child
}

void WindowImplBase::Layout() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    LayoutControls(*skin_.root, {0, 0, client.right, client.bottom}, dpi_);
    manager_.LayoutDone();
    // Native children are placed from the controls' rectangles, so they follow after those have
    // been computed.
    SyncEdits();
    // The tool tip was given a copy of the control's rectangle, which may be out of date after a
    // layout.
    if (native_->tipFor) UpdateToolTip();
}

void WindowImplBase::SetDpi(int dpi) {
    const int snapped = SnapDpi(dpi);
    // The comparison uses the snapped value, so a change that lands on the same step costs
    // nothing.
    if (!hwnd_ || !painter_ || snapped == dpi_) return;
    dpi_ = snapped;
    painter_->SetDpi(dpi_);
    // The painter must have the new DPI first, because the edits' fonts are taken from it.
    native_->edits.ApplyFonts(*painter_);
    ApplyWindowSize();
    EnsureLayout();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void WindowImplBase::UpdatePalette() {
    if (!hwnd_ || !painter_) return;
    const Palette palette = SystemPalette();
    if (palette == painter_->GetPalette()) return;
    painter_->SetPalette(palette);
    native_->edits.ApplyColors(palette);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void WindowImplBase::SyncEdits() {
    // A shown window makes its native children after its first frame (they paint after it anyway).
    const bool mayCreate = childrenAllowed_ || !(createdVisible_ || IsWindowVisible(hwnd_));
    // A window that has not been shown may create its children right away. One already on screen
    // waits until OnPaint has set childrenAllowed_.
    native_->edits.Sync(*skin_.root, hwnd_, *painter_, skin_, dpi_, mayCreate);
}

void WindowImplBase::OnEditChanged(HWND edit) { native_->edits.OnChanged(edit); }

// Draws the clip, or the whole client area when it is null, into the back buffer and copies just
// that part to the target, so half-drawn states never reach the screen. False means nothing was
// copied.
bool WindowImplBase::PaintIntoBuffer(const Rect* clip, HDC target) {
    if (!skin_.root) return false;
    EnsureLayout();
    RECT client{};
    GetClientRect(hwnd_, &client);
    // A client area can be empty, while the buffer is asked for at least one pixel each way.
    if (!native_->buffer.Resize(std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1))) return false;
    const Rect area = clip ? *clip : Rect{0, 0, client.right, client.bottom};
    PaintState state{hot_, PushedControl(), manager_.Focused(), showFocus_};
    painter_->Paint(native_->buffer.Dc(), *skin_.root, area, state);
    BitBlt(target, area.left, area.top, area.Width(), area.Height(), native_->buffer.Dc(), area.left, area.top,
           SRCCOPY);
    return true;
}

// Draws at once, outside WM_PAINT. The manager's needs and the system's update region stay as they
// are, so a pending WM_PAINT still comes.
bool WindowImplBase::RenderFrame() {
    if (!hwnd_) return false;
    HDC dc = GetDC(hwnd_);
    if (!dc) return false;
    const bool painted = PaintIntoBuffer(nullptr, dc);
    ReleaseDC(hwnd_, dc);
    return painted;
}

void WindowImplBase::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    const Rect clip{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
    PaintIntoBuffer(&clip, dc);
    // Comes after the painting, because EnsureLayout inside it reads these flags to decide what to
    // bring up to date.
    manager_.ClearNeeds();
    EndPaint(hwnd_, &ps);
    if (!childrenAllowed_) {
        // The shadow and native children come right after the first frame: the window is what the user waits for.
        childrenAllowed_ = true;
        ::PostMessageW(hwnd_, DeferredMessage(), 0, 0);
        // Called once per window. The deferred message is posted and not yet handled, so the
        // handler runs before that message creates the shadow and the native children.
        if (g_firstFrame) g_firstFrame(*this);
    }
}

LRESULT WindowImplBase::HitTestNonClient(LPARAM lParam) {
    // Screen coordinates are signed: left of the primary monitor a low word of 0xFFF6 means -10,
    // which the cast to short keeps.
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(hwnd_, &p);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const WindowInfo w = ScaleWindow(skin_.window, dpi_);
    // The caption's left and right are margins from the client edges, while top and bottom are
    // plain coordinates. With a client 480 wide and a right margin of 10, x must be below 470.
    const bool inCaption =
        p.x >= w.caption.left && p.x < client.right - w.caption.right && p.y >= w.caption.top && p.y < w.caption.bottom;
    // Enabled buttons in the caption stay clickable. A disabled one gives null here, so the window
    // can be dragged by it.
    return inCaption && !InputControlAt(p) ? HTCAPTION : HTCLIENT;
}

// Climbs from the deepest control at the point to the nearest button, so a label inside a button
// counts as that button. If that button is disabled the answer is null, and no button further out
// is tried.
ControlUI* WindowImplBase::InputControlAt(POINT client) {
    EnsureLayout();
    ControlUI* hit = skin_.root ? ControlAt(*skin_.root, client) : nullptr;
    for (ControlUI* c = hit; c; c = c->Parent())
        if (IsInputControl(*c)) return c->IsEnabledInTree() ? c : nullptr;
    return nullptr;
}

void WindowImplBase::SetHot(ControlUI* control) {
    if (control == hot_) return;
    hot_ = control;
    manager_.NeedPaint();
    UpdateToolTip();
}

void WindowImplBase::UpdateToolTip() {
    if (!native_->toolTip && hot_ && !hot_->tooltip.empty()) {
        // Made on first need: most windows are shown and used before any tool tip is wanted.
        InitToolTips();
        native_->toolTip =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                            0, hwnd_, nullptr, Instance(), nullptr);
    }
    HWND tip = native_->toolTip;
    if (!tip) return;
    TOOLINFOW ti{};
    // The size without the structure's last member, which older common controls versions also
    // accept. They reject the full size.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = hwnd_;
    ti.uId = 1;
    ::SendMessageW(tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    // The single tool is taken out and added again on each change. tipFor stays null unless the
    // new one is accepted, and Layout relies on it to know whether a tip needs moving.
    native_->tipFor = nullptr;
    if (!hot_ || hot_->tooltip.empty() || !hot_->shown) return;
    std::wstring text = Utf8ToWide(hot_->tooltip);
    // The tool tip watches the window's mouse messages itself, so OnMouseMove does not have to
    // pass them on.
    ti.uFlags = TTF_SUBCLASS;
    ti.rect = {hot_->rect.left, hot_->rect.top, hot_->rect.right, hot_->rect.bottom};
    ti.hinst = Instance();
    ti.lpszText = text.data();
    if (::SendMessageW(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti))) native_->tipFor = hot_;
}

void WindowImplBase::OnMouseMove(POINT client) {
    // Leave tracking works once per request. WM_MOUSELEAVE clears the flag, and the next move asks
    // again.
    if (!trackingLeave_) {
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&t) != FALSE;
    }
    // While a button is held, no other control becomes hot. Moving off it and back changes only
    // how it is drawn, and a repaint is asked for just when that changes.
    if (pushed_) {
        const bool inside = InputControlAt(client) == pushed_;
        if (inside != pushedInside_) {
            pushedInside_ = inside;
            manager_.NeedPaint();
        }
        return;
    }
    SetHot(InputControlAt(client));
}

void WindowImplBase::OnButtonDown(POINT client) {
    ControlUI* c = InputControlAt(client);
    if (!c) return;
    pushed_ = c;
    pushedInside_ = true;
    // Capture brings the button release here even when the mouse has left the window by then.
    SetCapture(hwnd_);
    // Focus taken by mouse does not show the focus mark.
    FocusControl(c, false);
    manager_.NeedPaint();
}

void WindowImplBase::OnButtonUp(POINT client) {
    ControlUI* c = pushed_;
    if (!c) return;
    const bool inside = InputControlAt(client) == c;
    // Must be cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. With pushed_
    // still set, that handler would treat the release as a cancelled press.
    pushed_ = nullptr;
    pushedInside_ = false;
    if (GetCapture() == hwnd_) ReleaseCapture();
    manager_.NeedPaint();
    SetHot(inside ? c : InputControlAt(client));
    // Comes last because the click handler may remove the control or close the window, and neither
    // is touched after it.
    if (inside) Activate(*c);
}

// The common path for mouse, keyboard and posted clicks. The state is checked again here, as it
// may have changed since the press or the post.
void WindowImplBase::Activate(ControlUI& control) {
    if (!control.shown || !control.IsEnabledInTree()) return;
    // Comparing the removal counter tells whether the control may be gone without touching the
    // control itself.
    const unsigned before = manager_.Removals();
    manager_.Notify(&control, NotifyKind::Click);
    if (manager_.Removals() != before) return;  // the handler removed controls; this one may be gone
    // The click handler has run by now and saw the old state. An option in a group is switched on
    // and stays on when clicked again, while one without a group toggles.
    if (OptionUI* option = control.As<OptionUI>()) option->Selected(option->group.empty() ? !option->selected : true);
}

// The click is posted, so the caller gets its answer before any handler runs, even if that handler
// opens a dialog. The message carries a number, which HandleMessage looks up again.
void WindowImplBase::DoDefaultAction(ControlUI& control) {
    if (!hwnd_) return;
    const uint32_t number = ++native_->lastClick;
    native_->clicks.emplace_back(number, &control);
    // Without a message nobody would collect the entry. It is still the last one, so pop_back
    // takes the right one.
    if (!::PostMessageW(hwnd_, DeferredMessage(), kDeferredClick, static_cast<LPARAM>(number)))
        native_->clicks.pop_back();
}

void WindowImplBase::FocusControl(ControlUI* control, bool byKeyboard) {
    showFocus_ = byKeyboard;
    manager_.SetFocus(control);
    manager_.NeedPaint();
    // The manager's focus and the system's are kept together: a control with a native child hands
    // the keyboard to it, any other leaves it with the window.
    HWND child = native_->edits.ChildOf(control);
    HWND target = child ? child : hwnd_;
    if (GetFocus() != target) ::SetFocus(target);
}

void WindowImplBase::MoveFocus(bool backwards) {
    EnsureLayout();
    std::vector<ControlUI*> order;
    // All controls are fetched in tree search order, which becomes the Tab order, and those that
    // cannot take the focus now are left out.
    for (ControlUI* c : skin_.root->FindControlsOfClass("ControlUI"))
        if (IsFocusable(*c)) order.push_back(c);
    // Nothing to move to. The modulo below also needs a size other than zero.
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), manager_.Focused());
    size_t next;
    if (it == order.end())
        next = backwards ? order.size() - 1 : 0;
    else {
        const size_t i = static_cast<size_t>(it - order.begin());
        // Wraps at both ends. Adding the size before subtracting keeps the unsigned index from
        // going below zero: with three controls, going back from 0 gives (0 + 3 - 1) % 3 = 2.
        next = backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    }
    FocusControl(order[next], true);
}

// True means the key is used up. Reached from WM_KEYDOWN and, for Tab in a native child, from
// PreTranslateForToolkit.
bool WindowImplBase::OnKeyDown(WPARAM key) {
    if (key == VK_TAB) {
        // The top bit of the key state says "held down", which makes the value negative.
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    ControlUI* focused = manager_.Focused();
    // The focused button may have been hidden or disabled since it got the focus, so that is asked
    // again.
    if ((key == VK_SPACE || key == VK_RETURN) && focused && IsInputControl(*focused) && IsFocusable(*focused)) {
        showFocus_ = true;
        Activate(*focused);
        return true;
    }
    return false;
}

// A case that returns has dealt with the message. One that breaks out of the switch still gets the
// system's default handling at the end.
LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    const LRESULT custom = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled) return custom;
    switch (message) {
        case WM_CREATE:
            // A window created visible shows its first frame before its native children are made.
            createdVisible_ = (reinterpret_cast<const CREATESTRUCTW*>(lParam)->style & WS_VISIBLE) != 0;
            // -1 makes the system destroy the window, and Create then returns null.
            return OnCreate() ? 0 : -1;
        case WM_NCCALCSIZE:
            if (wParam) return 0;  // the client area is the whole window
            break;
        // TRUE lets the activation go ahead. Passing the message on would draw the standard
        // caption over the skin.
        case WM_NCACTIVATE: return TRUE;  // no frame to redraw
        case WM_NCPAINT: return 0;
        // Says the background is erased. Painting covers it from the back buffer, and a separate
        // erase would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: OnPaint(); return 0;
        case WM_NCHITTEST: return HitTestNonClient(lParam);
        case WM_GETMINMAXINFO: {
            const WindowInfo w = ScaleWindow(skin_.window, dpi_);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // A minimum of zero leaves the system's own limit in place.
            if (w.minWidth > 0) info->ptMinTrackSize.x = w.minWidth;
            if (w.minHeight > 0) info->ptMinTrackSize.y = w.minHeight;
            return 0;
        }
        case WM_SIZE:
            // A minimized window would squeeze the layout into nothing. Sizes also arrive before
            // OnCreate has loaded the skin, when there is no root yet.
            if (wParam != SIZE_MINIMIZED && skin_.root) {
                UpdateRegion();
                manager_.NeedLayout();
            }
            break;
        case WM_WINDOWPOSCHANGED:
            if (native_->shadow) {
                // Sizes reach WM_SIZE (region and rim); moves, z-order and showing only move the shadow.
                const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
                if (!(pos->flags & SWP_NOMOVE) || !(pos->flags & SWP_NOZORDER) ||
                    (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))
                    UpdateShadow(false);
            }
            break;
        case WM_MOUSEMOVE:
            OnMouseMove({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            if (!pushed_) SetHot(nullptr);
            return 0;
        case WM_LBUTTONDOWN:
        // The class asks for double clicks, so the second press of a quick pair comes under this
        // message. It counts as an ordinary press, or fast clicking would lose every other one.
        case WM_LBUTTONDBLCLK:
            OnButtonDown({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case WM_LBUTTONUP:
            OnButtonUp({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture, so the press is dropped without a click.
            if (pushed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
                pushed_ = nullptr;
                pushedInside_ = false;
                manager_.NeedPaint();
            }
            return 0;
        case WM_SETCURSOR:
            // Native children are other windows and choose their own cursor.
            if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd_) {
                const bool hand = hot_ && hot_->cursor == Cursor::Hand;
                ::SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_KEYDOWN:
            if (OnKeyDown(wParam)) return 0;
            break;
        case WM_SETFOCUS:
            // When the window gets the keyboard back, for example after switching from another
            // program, an edit that had the focus receives it again.
            if (HWND child = native_->edits.ChildOf(manager_.Focused())) ::SetFocus(child);
            manager_.NeedPaint();
            return 0;
        case WM_KILLFOCUS: manager_.NeedPaint(); return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == EN_CHANGE) OnEditChanged(reinterpret_cast<HWND>(lParam));
            if (HIWORD(wParam) == EN_SETFOCUS)
                if (RichEditUI* control = native_->edits.ControlOf(reinterpret_cast<HWND>(lParam))) {
                    // The user can click straight into a native child, past OnButtonDown, so the
                    // manager learns of the new focus here.
                    manager_.SetFocus(control);
                    showFocus_ = false;
                }
            break;
        case WM_TIMER:
            // An id the timer map does not know goes on to the default handling.
            if (manager_.OnTimerTick(wParam)) return 0;
            break;
        case WM_DPICHANGED: {
            // The system's rectangle keeps the window where the user dragged it and of the size that belongs to the
            // new monitor; the layout follows the size it then has.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // SetDpi comes first because it sizes the window from the skin. The system's rectangle
            // is applied after it and has the last word, also when the snapped DPI did not change.
            SetDpi(LOWORD(wParam));
            if (suggested)
                SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:  // SPI_SETHIGHCONTRAST among others; an unchanged theme repaints nothing
            UpdatePalette();
            break;
        case WM_DWMCOMPOSITIONCHANGED:
            // The shadow exists only while the desktop is composed, so it comes and goes with that
            // setting.
            if (WindowsAreComposed())
                CreateShadow();
            else
                native_->shadow.Destroy();
            break;
        case WM_GETOBJECT:
            if (accessible_)
                if (const LRESULT r = AnswerGetObject(accessible_, wParam, lParam)) return r;
            break;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (g_query && data && data->dwData == kQueryId && data->lpData) {
                // The handler should meet rectangles that match the current state of the controls.
                EnsureLayout();
                // The length comes from the byte count, so no terminator is needed: 10 bytes make
                // 5 characters, and an odd last byte is ignored.
                const std::wstring_view command(static_cast<const wchar_t*>(data->lpData),
                                                data->cbData / sizeof(wchar_t));
                return g_query(*this, reinterpret_cast<HWND>(wParam), command) ? 1 : 0;
            }
            break;
        }
        case WM_DESTROY:
            // Comes before OnDestroy, so an override runs when timers, shadow and native children
            // are already gone but hwnd_ is still valid.
            ReleaseWindowObjects();
            OnDestroy();
            return 0;
        default:
            // The id is known only at run time, so it cannot be a case label.
            if (message == DeferredMessage()) {
                if (wParam == kDeferredClick) {
                    // A control that left the tree since the click was posted took its clicks with it.
                    auto& clicks = native_->clicks;
                    const auto click = std::find_if(clicks.begin(), clicks.end(), [lParam](const auto& c) {
                        return c.first == static_cast<uint32_t>(lParam);
                    });
                    if (click == clicks.end()) return 0;
                    ControlUI* const control = click->second;
                    // Taken out before Activate, whose handler may remove controls or post further
                    // clicks and so change this list.
                    clicks.erase(click);
                    Activate(*control);
                    return 0;
                }
                // The message posted by the first OnPaint. childrenAllowed_ is set by now, so
                // SyncEdits may create the native children.
                CreateShadow();
                SyncEdits();
                return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace pym::uikit
