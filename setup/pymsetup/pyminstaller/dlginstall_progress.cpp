// The progress view and the completion: the install thread, the timers, the install number, the start.
#include "dlginstall.h"

#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "debugtrace.h"
#include "desktoplaunch.h"
#include "edition.h"
#include "httpclient.h"
#include "layout.h"
#include "ownresource.h"
#include "foreground.h"
#include "protocol.h"
#include "textconv.h"
#include "unattended.h"
#include "baselog.h"
#include "statmodule.h"

using namespace pym::uikit;

namespace {

constexpr uintptr_t kProgressTimer = pym::protocol::kTimerProgress;
constexpr unsigned kProgressPeriodMs = 150;
constexpr uintptr_t kBackgroundTimer = pym::protocol::kTimerBackground;
using pym::protocol::kFallbackInstallNumber;
constexpr DWORD kBeforeInstallWaitMs = 2000;  // the running application gets this long to save and end
// The files are in place when the number is asked for: a slow service costs the user seconds, then the fallback.
constexpr HttpLimits kInstallNumberLimits{5, 8};

// The packed payload's size in bytes; 0 when the installer carries none.
DWORD PayloadSize() {
    const std::optional<pym::ResourceView> payload = pym::OwnResource(L"_7Z", L"APP.7Z");
    return payload ? payload->size : 0;
}

// The install number the service gives this installation; the fallback when it gives none.
int QueryInstallNumber() {
    HttpClient client(kInstallNumberLimits);
    std::wstring response;
    const int result = client.Get(pym::edition::InstallNumberUrl(), nullptr, response);
    if (result != 0) {
        // Logged from the query's own function object: the line names "operator()" as its source.
        [result] { PYM_LOG_ERROR("querynumber {}-{}", result, curl_easy_strerror(static_cast<CURLcode>(result))); }();
    }
    const long number = wcstol(response.c_str(), nullptr, 10);
    return result != 0 || number == 0 ? kFallbackInstallNumber : static_cast<int>(number);
}

}  // namespace

void CDlgInstall::StartInstall() {
    if (!tab_ || !installView_ || !progressBar_ || !captionButtons_) return;
    tab_->SelectItem(installView_, true);
    captionButtons_->SetVisible(false);

    WriteProgressElapse(std::trunc(static_cast<double>(PayloadSize()) * 0.000309651279221807 / 100));

    // The scripts' boxes during the install belong in front of this window, not behind it.
    pym::SetBoxOwner(GetHWND());
    installing_ = true;
    // It reports back with 11032; the window waits for it when it goes.
    const HWND window = GetHWND();
    InstallSession& session = session_;
    if (!installThread_.Start([window, &session] { InstallThread(window, session); })) {
        // Nothing will report back: the bar waits at its last step, and the window can at least be closed.
        pym::DebugTrace(L"the install thread did not start\r\n");
        installing_ = false;
        pym::SetBoxOwner(nullptr);
    }

    progressBar_->SetValue(0);
    progressBar_->SetTimer(kProgressTimer, kProgressPeriodMs);
    installView_->SetTimer(kBackgroundTimer, static_cast<unsigned>(installView_->GetTag()));
    installView_->SetTag(0);
}

void CDlgInstall::InstallThread(HWND window, InstallSession& session) {
    if (const HWND app = FindWindowW(pym::edition::AppWindowClass().c_str(), nullptr))
        ::PostMessageW(app, kMsgInstallStarting, 0, 0);
    Sleep(kBeforeInstallWaitMs);
    session.Run();
    ::PostMessageW(window, kMsgInstallNumber, static_cast<WPARAM>(QueryInstallNumber()), 0);
}

void CDlgInstall::OnInstallNumber(int number) {
    if (!progressBar_) return;
    installNumber_ = number;
    progressBar_->SetValue(progressBar_->GetMaxValue());
    installing_ = false;
    pym::SetBoxOwner(nullptr);
}

void CDlgInstall::FlushProgressPos(bool wait) {
    // A hook on the install thread holds the script state for as long as it runs: the window does not wait for it.
    if (pendingPos_ >= 0 && WriteProgressPos(pendingPos_, wait)) pendingPos_ = -1;
}

void CDlgInstall::OnTimer(const Notification& n) {
    if (installView_ && n.sender == installView_ && n.wParam == kBackgroundTimer) {
        const int tag = (installView_->GetTag() + 1) % 2;
        installView_->SetTag(tag);
        char image[64] = {};
        snprintf(image, sizeof image, "Image/InstallBk%d.png", tag);
        installView_->SetBkImage(image);
        return;
    }
    if (!progressBar_ || n.sender != progressBar_ || n.wParam != kProgressTimer || completed_) return;
    if (progressBar_->GetValue() + 1 < progressBar_->GetMaxValue())
        progressBar_->SetValue(progressBar_->GetValue() + 1);
    UpdateProgressText();
    pendingPos_ = progressBar_->GetValue();
    FlushProgressPos(false);
    if (progressBar_->GetValue() >= progressBar_->GetMaxValue()) OnInstallComplete(installNumber_);
}

void CDlgInstall::UpdateProgressText() {
    if (!progressText_ || !progressBar_) return;
    const std::wstring percent = std::to_wstring(progressBar_->GetValue());
    progressText_->SetText(pym::WideToUtf8(pym::edition::Text(pym::EditionText::Progress, {percent})));
}

void CDlgInstall::OnInstallComplete(int number) {
    if (!tab_ || !startButton_ || !captionButtons_ || !installView_ || !progressBar_ || completed_) return;
    completed_ = true;
    const std::shared_ptr<StatModule> stats = CSingleT<StatModule>::Instance();
    stats->PostAction(desktopOption_ && desktopOption_->IsSelected() ? pym::protocol::kActionDesktopShortcut
                                                                     : pym::protocol::kActionNoDesktopShortcut);
    stats->PostAction(startupOption_ && startupOption_->IsSelected() ? pym::protocol::kActionAutoStart
                                                                     : pym::protocol::kActionNoAutoStart);

    installView_->KillTimer(kBackgroundTimer);
    progressBar_->KillTimer(kProgressTimer);
    progressBar_->SetValue(progressBar_->GetMaxValue());
    UpdateProgressText();
    UpdateWindow(GetHWND());
    captionButtons_->SetVisible(true);
    // The install thread is done: the state is free, and the last value the hooks kept from it goes in now.
    pendingPos_ = progressBar_->GetValue();
    FlushProgressPos(true);

    session_.Announce();
    pym::BringToFront(GetHWND());

    completion_ = ReadCompletionSettings();
    if (!completion_.showCompletion) {
        OnBtnStart(Notification{});
        return;
    }
    if (completeView_) tab_->SelectItem(completeView_, false);
    startButton_->SetFocus();
    ShowInstallNumber(number);
}

void CDlgInstall::ShowInstallNumber(int number) {
    if (!numberRow_) return;
    numberRow_->RemoveAll();
    for (const char digit : std::to_string(number)) {
        auto box = std::make_unique<HorizontalLayoutUI>();
        box->SetFixedWidth(28);
        box->SetFixedHeight(36);
        auto label = std::make_unique<LabelUI>();
        label->SetFixedWidth(24);
        label->SetText(std::string(1, digit));
        label->SetBorderRound(2, 2);
        label->SetBorderColor(0xFF1FC880);
        label->SetBorderSize(Edges{1, 1, 2, 2});
        label->SetAttribute("align", "center");
        label->SetAttribute("valign", "vcenter");
        label->SetFont(18);
        label->SetTextColor(0xFF1FC880);
        label->SetCenterInParent(true);
        box->Add(std::move(label));
        numberRow_->Add(std::move(box));
    }
}

void CDlgInstall::OnBtnStart(const Notification&) {
    if (started_) return;  // a second click while the window closes starts nothing more
    started_ = true;
    if (!completed_) completion_ = ReadCompletionSettings();  // started before the progress completed
    if (completion_.throughShell) {
        // With the rights of the user's shell, not the installer's.
        pym::DebugTrace(L"ProcessLauncherExplorerLevel~!\r\n");
        pym::LaunchThroughShellProcess(completion_.program, completion_.parameters);
    } else {
        // No desktop shell answers: started by the installer itself, with its rights.
        pym::OpenAsDesktopUser(completion_.program, completion_.parameters);
    }
    session_.Finish();
    PostMessage(WM_CLOSE, 1, 0);
}
