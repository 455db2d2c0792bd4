// The install window itself: its class, the controls it works with, the dispatch of notifications, closing.
#include "dlginstall.h"

#include "debugtrace.h"
#include "layout.h"
#include "pymscriptengine.h"
#include "scriptglobals.h"

using namespace pym::uikit;

namespace {

// The control of that name below `parent` (the whole window when null), when it is of class T.
template <typename T>
T* Find(const CDlgInstall& window, ControlUI* parent, const char* name) {
    ControlUI* c = parent ? parent->FindControl(name) : window.FindControl(name);
    return c ? c->As<T>() : nullptr;
}

}  // namespace

CDlgInstall::CDlgInstall(HWND listener)
    : listener_(listener),
      map_({{"click", "BtnClose", [this](const Notification& n) { OnBtnClose(n); }},
            {"click", "BtnLicenceLink", [this](const Notification& n) { OnBtnLicenceLink(n); }},
            {"click", "BtnInstall", [this](const Notification& n) { OnBtnInstall(n); }},
            {"click", "BtnSelectPath", [this](const Notification& n) { OnBtnSelectPath(n); }},
            {"click", "BtnStart", [this](const Notification& n) { OnBtnStart(n); }},
            {"selectchanged", "CheckLicence", [this](const Notification& n) { OnLicenceChanged(n); }},
            {"timer", "", [this](const Notification& n) { OnTimer(n); }}},
           &BaseMap()) {}

CDlgInstall::~CDlgInstall() = default;

const wchar_t* CDlgInstall::GetWindowClassName() const { return L"CDlgInstall"; }

LRESULT CDlgInstall::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

std::wstring CDlgInstall::GetSkinFile() { return L"Layout/Layout.xml"; }

void CDlgInstall::OnDestroy() {
    PostQuitMessage(0);
    WindowImplBase::OnDestroy();
}

LRESULT CDlgInstall::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = false;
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
    tab_ = Find<TabLayoutUI>(*this, nullptr, "TabMain");
    initView_ = Find<VerticalLayoutUI>(*this, nullptr, "VertInitView");
    installView_ = Find<VerticalLayoutUI>(*this, nullptr, "VertInstallView");
    completeView_ = Find<VerticalLayoutUI>(*this, nullptr, "VertCompleteView");
    numberRow_ = Find<HorizontalLayoutUI>(*this, nullptr, "HorizNumber");
    captionButtons_ = Find<HorizontalLayoutUI>(*this, nullptr, "HorizCaptionBtn");
    // The views' own controls are looked up inside their view only.
    if (initView_) {
        pathBox_ = Find<RichEditUI>(*this, initView_, "EditInstallPath");
        desktopOption_ = Find<OptionUI>(*this, initView_, "CheckDesktopLaunch");
        startupOption_ = Find<OptionUI>(*this, initView_, "CheckAutoStartup");
        licenceOption_ = Find<OptionUI>(*this, initView_, "CheckLicence");
        installButton_ = Find<ButtonUI>(*this, initView_, "BtnInstall");
    }
    if (completeView_) {
        startButton_ = Find<ButtonUI>(*this, completeView_, "BtnStart");
        completeTitle_ = Find<LabelUI>(*this, completeView_, "LabelTitleComplete");
    }
    if (installView_) {
        progressBar_ = Find<ProgressUI>(*this, installView_, "ProgressInstall");
        progressText_ = Find<LabelUI>(*this, installView_, "LabelInstallValue");
    }
}

void CDlgInstall::InitWindow() {
    SetIcon(128);
    const std::wstring title = PymScriptEngine::GetInstance().Lock().GetGlobalText(globals::kProductName) + L"安装";
    SetWindowTextW(GetHWND(), title.c_str());
    FindMembers();
    SetAllWindowsDpi(SnapDpi(MonitorDpi(GetHWND())));
    InitView();
    CenterWindow();
}

void CDlgInstall::OnBtnClose(const Notification&) {
    EnsureLayout();
    if (completeView_ && completeView_->shown) {
        Close(1);
        return;
    }
    if (MessageBoxW(GetHWND(), L"您确定要退出安装程序？", L"提醒", MB_ICONQUESTION | MB_OKCANCEL) == IDOK)
        PostMessage(WM_CLOSE, 2, 0);
}
