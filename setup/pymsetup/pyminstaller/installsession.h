// One installation's phases, the same for both run modes, and the tidy-up every run ends with.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "installfolder.h"
#include "protocol.h"

namespace pym {
class ComApartment;
}

constexpr UINT kMsgInstallFinished = pym::protocol::kMsgInstallFinished;

// Message 3014 to the listener window; a listener that stopped answering is given up after a few seconds.
void NotifyListener(HWND listener);

// The phases of one installation. A silent run calls them in a row on its thread; the window calls Prepare from
// its install click, Run on its install thread, Announce when its progress completes and Finish from its start.
class InstallSession {
public:
    // `listener`: the window that hears 3014 once the installation is done (null: none).
    explicit InstallSession(HWND listener) : listener_(listener) {}
    InstallSession(const InstallSession&) = delete;
    InstallSession& operator=(const InstallSession&) = delete;

    // The folder rules for the folder the installation goes to; a refusal is traced and logged with its reason.
    FolderRefusal CheckFolder(const std::wstring& folder) const { return CheckInstallFolder(folder); }
    void Prepare();  // PYMSE_BeforeInstall: the script may still stop the installation there
    void Run();      // PYMSE_OnInstall with the statistics start, then PYMSE_BeforeComplete
    void Finish();   // PYMSE_AfterComplete
    // The listener hears of the installation once, and only when the installation ran.
    void Announce();

private:
    HWND listener_;
    std::atomic<bool> ran_{false};  // set on the window's install thread
    bool announced_ = false;
};

// The end every run shares, however it ends: the statistics go out, the session announces itself (when it has
// not yet, and only when it ran) and COM ends.
class RunTidyUp {
public:
    RunTidyUp(InstallSession& session, pym::ComApartment& com) : session_(session), com_(com) {}
    RunTidyUp(const RunTidyUp&) = delete;
    RunTidyUp& operator=(const RunTidyUp&) = delete;
    ~RunTidyUp();

private:
    InstallSession& session_;
    pym::ComApartment& com_;
};
