// The install window: the skin's three views (first view, progress, completion) and their handlers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "installfolder.h"
#include "installsession.h"
#include "joinedthread.h"
#include "protocol.h"
#include "window.h"
#include "windowsettings.h"

class CDlgInstall : public pym::uikit::WindowImplBase {
public:
    // The window runs `session`'s phases from its install click, its install thread and its start.
    explicit CDlgInstall(InstallSession& session);
    ~CDlgInstall() override;

    // Overrides in the base's slot order.
    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnTimer(const pym::uikit::Notification& n) override;
    std::wstring GetSkinFile() override;
    void OnDestroy() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    static constexpr UINT kMsgInstallNumber = pym::protocol::kMsgInstallNumber;
    static constexpr UINT kMsgInstallStarting = pym::protocol::kMsgSaveAndExit;

    // Whether the install thread runs (from StartInstall until its 11032 arrives): closing is refused meanwhile.
    bool Installing() const { return installing_; }

protected:
    const pym::uikit::MessageMap* GetMessageMap() const override { return &map_; }

private:
    // The first view (install folder, options, licence).
    void InitView();
    void OnLicenceChanged(const pym::uikit::Notification& n);
    void OnBtnLicenceLink(const pym::uikit::Notification& n);
    void OnBtnSelectPath(const pym::uikit::Notification& n);
    void OnBtnInstall(const pym::uikit::Notification& n);
    void OnBtnClose(const pym::uikit::Notification& n);

    // Progress and completion.
    void StartInstall();
    static void InstallThread(HWND window, InstallSession& session);
    void OnInstallNumber(int number);
    void UpdateProgressText();
    void OnInstallComplete(int number);
    void ShowInstallNumber(int number);
    void OnBtnStart(const pym::uikit::Notification& n);

    // The member table's controls; null when the layout has no control of that name and class.
    void FindMembers();

    InstallSession& session_;
    WindowSettings settings_;        // read when the window opens
    CompletionSettings completion_;  // read when the progress completes
    int32_t installNumber_ = 0;
    pym::uikit::TabLayoutUI* tab_ = nullptr;
    pym::uikit::VerticalLayoutUI* initView_ = nullptr;
    pym::uikit::VerticalLayoutUI* installView_ = nullptr;
    pym::uikit::VerticalLayoutUI* completeView_ = nullptr;
    pym::uikit::HorizontalLayoutUI* numberRow_ = nullptr;
    pym::uikit::HorizontalLayoutUI* captionButtons_ = nullptr;
    pym::uikit::RichEditUI* pathBox_ = nullptr;
    pym::uikit::OptionUI* desktopOption_ = nullptr;
    pym::uikit::OptionUI* startupOption_ = nullptr;
    pym::uikit::OptionUI* licenceOption_ = nullptr;
    pym::uikit::ButtonUI* installButton_ = nullptr;
    pym::uikit::ButtonUI* startButton_ = nullptr;
    pym::uikit::ProgressUI* progressBar_ = nullptr;
    pym::uikit::LabelUI* progressText_ = nullptr;
    pym::uikit::LabelUI* completeTitle_ = nullptr;

    std::atomic<bool> installing_{false};
    pym::uikit::MessageMap map_;

    // Progress and completion: the window's own state.
    // Writes the bar's pending position for the scripts when the script state is free (or, with `wait`, once it is).
    void FlushProgressPos(bool wait);
    int pendingPos_ = -1;     // the bar's latest value not yet written to the script state; -1: none
    bool completed_ = false;  // OnInstallComplete ran (a tick already queued must not complete twice)
    bool started_ = false;    // OnBtnStart ran (the application starts once)

    // Last, so that it goes first: the window is not torn down under its install thread.
    pym::JoinedThread installThread_;
};

// The first view's box for a refused install folder: a path too long for the payload, or one that is no folder.
std::wstring FolderRefusalMessage(FolderRefusal refusal);
// A folder that exists afterwards: SHCreateDirectory's result 0, 80 or 183.
bool EnsureFolder(const std::wstring& path);
// Whether the chosen folder already ends in the base text (compared component by component, letter case aside).
bool CheckDir(const std::wstring& chosen, const std::wstring& base);

// The first view's pure parts (dlginstall_view.cpp).
// The folder the picker's choice becomes: the choice itself when it already ends in the base, else the base below it.
std::wstring PickedInstallFolder(const std::wstring& chosen, const std::wstring& base);
// The needed space as the settings give it: a leading unsigned decimal number of bytes (none gives 0).
uint64_t ParseNeededBytes(const std::wstring& text);
// The message of a volume with less free space than the installation needs, with the needed megabytes.
std::wstring DiskSpaceMessage(uint64_t neededBytes);
