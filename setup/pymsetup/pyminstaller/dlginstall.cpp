// The install window itself: its class, the controls it works with, the dispatch of notifications, closing.
#include "dlginstall.h"

#include "debugtrace.h"
#include "edition.h"
#include "layout.h"

using namespace pym::uikit;

namespace {

// Ties the install window together: it routes clicks, selection changes and timers to their
// handlers, finds the controls those handlers use, and decides when the window may close.
// InitWindow has to fill settings_ and the control pointers before InitView reads them. The
// install thread reports through a posted message, which HandleCustomMessage passes to
// OnInstallNumber; that clears installing_, and until then WM_CLOSE is refused.
template <typename Member>
struct ControlOf;
// Takes the control class out of a member pointer's type: for &CDlgInstall::progressText_ it gives
// LabelUI, the class Bind then asks for.
template <typename T>
struct ControlOf<T * CDlgInstall::*> {
    using type = T;
};

// Sets one member of the table to `control` when it is of the member's class, else to null.
template <auto Member>
void Bind(CDlgInstall& window, ControlUI* control) {
    using T = typename ControlOf<decltype(Member)>::type;
    window.*Member = control ? control->As<T>() : nullptr;
}

}  // namespace

// The handlers capture this, so the map is tied to this one object. The timer entry names no
// control: OnTimer tells its two timers apart by sender and id.
CDlgInstall::CDlgInstall(InstallSession& session)
    : session_(session),
      map_({{NotifyKind::Click, "BtnClose", [this](const Notification& n) { OnBtnClose(n); }},
            {NotifyKind::Click, "BtnLicenceLink", [this](const Notification& n) { OnBtnLicenceLink(n); }},
            {NotifyKind::Click, "BtnInstall", [this](const Notification& n) { OnBtnInstall(n); }},
            {NotifyKind::Click, "BtnSelectPath", [this](const Notification& n) { OnBtnSelectPath(n); }},
            {NotifyKind::Click, "BtnStart", [this](const Notification& n) { OnBtnStart(n); }},
            {NotifyKind::SelectChanged, "CheckLicence", [this](const Notification& n) { OnLicenceChanged(n); }},
            {NotifyKind::Timer, "", [this](const Notification& n) { OnTimer(n); }}},
           &BaseMap()) {}

CDlgInstall::~CDlgInstall() = default;

const wchar_t* CDlgInstall::GetWindowClassName() const { return L"CDlgInstall"; }

LRESULT CDlgInstall::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

std::wstring CDlgInstall::GetSkinFile() { return L"Layout/Layout.xml"; }

void CDlgInstall::OnDestroy() {
    // Ends the message loop of the window's thread.
    PostQuitMessage(0);
    WindowImplBase::OnDestroy();
}

LRESULT CDlgInstall::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = false;
    // The thread only posts this message, so the controls are updated here, on the window's own
    // thread.
    if (message == kMsgInstallNumber) OnInstallNumber(static_cast<int>(wParam));
    if (message == WM_CLOSE && installing_) {
        // Ending now would leave a half-written installation behind: the install thread finishes first.
        pym::DebugTrace(L"close refused while the installation runs\r\n");
        handled = true;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
}

void CDlgInstall::FindMembers() {
    using Binder = void (*)(CDlgInstall&, ControlUI*);
    // The views first: their own controls are looked up inside their view only (null view: the whole window).
    struct Slot {
        // A member pointer rather than a control, because the table is static while the views
        // belong to one window and are bound during the same loop.
        VerticalLayoutUI* CDlgInstall::*view;
        const char* name;
        Binder bind;
    };
    static const Slot kSlots[] = {
        {nullptr, "TabMain", &Bind<&CDlgInstall::tab_>},
        {nullptr, "VertInitView", &Bind<&CDlgInstall::initView_>},
        {nullptr, "VertInstallView", &Bind<&CDlgInstall::installView_>},
        {nullptr, "VertCompleteView", &Bind<&CDlgInstall::completeView_>},
        {nullptr, "HorizNumber", &Bind<&CDlgInstall::numberRow_>},
        {nullptr, "HorizCaptionBtn", &Bind<&CDlgInstall::captionButtons_>},
        {&CDlgInstall::initView_, "EditInstallPath", &Bind<&CDlgInstall::pathBox_>},
        {&CDlgInstall::initView_, "CheckDesktopLaunch", &Bind<&CDlgInstall::desktopOption_>},
        {&CDlgInstall::initView_, "CheckAutoStartup", &Bind<&CDlgInstall::startupOption_>},
        {&CDlgInstall::initView_, "CheckLicence", &Bind<&CDlgInstall::licenceOption_>},
        {&CDlgInstall::initView_, "BtnInstall", &Bind<&CDlgInstall::installButton_>},
        {&CDlgInstall::completeView_, "BtnStart", &Bind<&CDlgInstall::startButton_>},
        {&CDlgInstall::completeView_, "LabelTitleComplete", &Bind<&CDlgInstall::completeTitle_>},
        {&CDlgInstall::installView_, "ProgressInstall", &Bind<&CDlgInstall::progressBar_>},
        {&CDlgInstall::installView_, "LabelInstallValue", &Bind<&CDlgInstall::progressText_>},
    };
    for (const Slot& slot : kSlots) {
        ControlUI* const within = slot.view ? this->*slot.view : nullptr;
        // With its view absent, a control is set to null rather than searched for in the whole
        // window, where another view's control of that name could be taken.
        if (slot.view && !within) {
            slot.bind(*this, nullptr);
            continue;
        }
        slot.bind(*this, within ? within->FindControl(slot.name) : FindControl(slot.name));
    }
}

void CDlgInstall::InitWindow() {
    SetIcon(128);
    settings_ = ReadWindowSettings();
    const std::wstring title = pym::edition::Text(pym::EditionText::WindowTitle, {settings_.productName});
    SetWindowTextW(GetHWND(), title.c_str());
    FindMembers();
    SetAllWindowsDpi(SnapDpi(MonitorDpi(GetHWND())));
    InitView();
    CenterWindow();
}

// Once the completion view is shown there is nothing left to cancel, so the window closes without
// a question.
void CDlgInstall::OnBtnClose(const Notification&) {
    EnsureLayout();
    if (completeView_ && completeView_->shown) {
        Close(1);
        return;
    }
    // The box runs its own message loop, so the state can change while it is open; the WM_CLOSE
    // posted afterwards is still checked against installing_ when it arrives.
    if (MessageBoxW(GetHWND(), pym::edition::Text(pym::EditionText::CloseQuestion).c_str(),
                    pym::edition::Text(pym::EditionText::CloseCaption).c_str(), MB_ICONQUESTION | MB_OKCANCEL) == IDOK)
        PostMessage(WM_CLOSE, 2, 0);
}
