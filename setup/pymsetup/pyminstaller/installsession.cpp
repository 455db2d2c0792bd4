// One installation's phases and the run's tidy-up.
#include "installsession.h"

#include "debugtrace.h"
#include "handles.h"
#include "installmgr.h"
#include "statmodule.h"

// Takes one installation through its phases by calling the install manager, and sends the listener
// window its finished message. Run sets ran_ last, and Announce sends nothing before that.
// RunTidyUp announces again at the end of a run, where announced_ stops a second message.
void NotifyListener(HWND listener) {
    constexpr UINT kListenerTimeout = 5000;
    if (!listener) return;  // no listener: the notice has nowhere to go
    DWORD_PTR result = 0;
    // SMTO_BLOCK keeps this thread from handling other incoming requests during the wait of up to
    // 5000 ms.
    if (!SendMessageTimeoutW(listener, kMsgInstallFinished, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kListenerTimeout,
                             &result))
        pym::DebugTrace(L"listener window %p did not answer 3014 (error %lu)", static_cast<void*>(listener),
                        GetLastError());
}

void InstallSession::Prepare() { CInstallMgr::GetInstance().BeforeInstall(); }

void InstallSession::Run() {
    CInstallMgr& manager = CInstallMgr::GetInstance();
    manager.InstallExecute();
    manager.BeforeComplete();
    ran_ = true;
}

void InstallSession::Finish() { CInstallMgr::GetInstance().AfterComplete(); }

void InstallSession::Announce() {
    if (!ran_ || announced_) return;
    announced_ = true;
    NotifyListener(listener_);
}

RunTidyUp::~RunTidyUp() {
    CSingleT<StatModule>::Instance()->Close();
    session_.Announce();
    com_.Uninitialize();
}
