// The skinned uninstall window: confirmation, progress, feedback and done views over the removal's two steps.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "feedbackdialog.h"
#include "joinedthread.h"
#include "window.h"

// What the window is built from, read from the script state before it opens (after PYMSE_BeforeInit).
struct UninstallUi {
    std::wstring productName;
    bool useWindow = false;        // global_uninstall_useui
    bool confirm = true;           // not global_uninstall_no_start_prompt: the confirmation comes first
    bool askUserData = true;       // no /ClearUserData: the confirmation offers the choice
    bool askFeedback = true;       // no feedback options: the feedback view shows
    std::wstring suggestionUrl;    // global_Uninstall_Suggesstion_url
    std::wstring awardUrl;         // global_AwardLnk_url
    std::wstring serviceNumber;    // global_kf_QQ ("" or "0": none)
    std::wstring serviceGroupUrl;  // global_kf_QQQ
};
UninstallUi ReadUninstallUi();

// The removal in its two steps, which the window runs on its removal thread, one after the other. The hooks take
// the shared recursive hook lock themselves.
class UninstallSteps {
public:
    // PYMSE_OnUninstall and what belongs with it; `clearUserData` is the person's choice.
    virtual void Remove(bool clearUserData) = 0;
    // PYMSE_FeedBack with the answers (null: none given in the window), then PYMSE_AfterUnintall.
    virtual void Finish(const Feedback* answers) = 0;

protected:
    ~UninstallSteps() = default;
};

enum class WindowEnd {
    kNoWindow,   // the skin has no uninstall views (or none at all): the boxes instead, nothing was done
    kCancelled,  // closed at the confirmation: nothing removed
    kDone,       // removed and finished
};

// Shows the window until it closes. A window closed after the removal but before its end (at the feedback view)
// still finishes, without feedback.
WindowEnd RunUninstallWindow(const UninstallUi& ui, UninstallSteps& steps);

class CDlgUninstall : public pym::uikit::WindowImplBase {
public:
    CDlgUninstall(const UninstallUi& ui, UninstallSteps& steps);
    ~CDlgUninstall() override;

    const wchar_t* GetWindowClassName() const override;
    void InitWindow() override;
    void OnTimer(const pym::uikit::Notification& n) override;
    std::wstring GetSkinFile() override;
    void OnDestroy() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // Where the run stands when the window goes.
    bool Removed() const { return removed_; }
    bool Finished() const { return finished_; }

protected:
    const pym::uikit::MessageMap* GetMessageMap() const override { return &map_; }

private:
    static constexpr UINT kMsgRemoved = WM_APP + 0x55;
    static constexpr UINT kMsgFinished = WM_APP + 0x56;

    // The member table's controls; null when the layout has no control of that name and class.
    void FindMembers();
    template <typename T>
    void Bind(T*& member, const char* name) {
        pym::uikit::ControlUI* const control = FindControl(name);
        member = control ? control->As<T>() : nullptr;
    }
    void SetTexts();
    void ShowView(pym::uikit::VerticalLayoutUI* view, pym::uikit::ControlUI* focus);
    // Runs one step on the removal thread; the window refuses to close until `done` is posted back.
    void RunStep(UINT done, std::function<void()> step);
    void SetBusy(bool busy);

    void OnBtnUninstall(const pym::uikit::Notification& n);
    void OnBtnClose(const pym::uikit::Notification& n);
    void OnBtnSubmit(const pym::uikit::Notification& n);
    void OnBtnSkip(const pym::uikit::Notification& n);
    void OnLink(const std::wstring& url);
    void StartRemoval();
    void OnRemoved();
    void StartFinish(const Feedback* answers);
    void OnFinished();
    void UpdateProgressText();
    Feedback Answers() const;

    const UninstallUi& ui_;
    UninstallSteps& steps_;
    pym::uikit::MessageMap map_;

    pym::uikit::TabLayoutUI* tab_ = nullptr;
    pym::uikit::VerticalLayoutUI* confirmView_ = nullptr;
    pym::uikit::VerticalLayoutUI* progressView_ = nullptr;
    pym::uikit::VerticalLayoutUI* feedbackView_ = nullptr;
    pym::uikit::VerticalLayoutUI* doneView_ = nullptr;
    pym::uikit::ButtonUI* closeButton_ = nullptr;
    pym::uikit::OptionUI* userDataOption_ = nullptr;
    pym::uikit::ButtonUI* uninstallButton_ = nullptr;
    pym::uikit::ProgressUI* progressBar_ = nullptr;
    pym::uikit::LabelUI* progressText_ = nullptr;
    pym::uikit::RichEditUI* suggestEdit_ = nullptr;
    pym::uikit::RichEditUI* contactEdit_ = nullptr;
    pym::uikit::ButtonUI* submitButton_ = nullptr;
    pym::uikit::ButtonUI* skipButton_ = nullptr;
    pym::uikit::ButtonUI* finishButton_ = nullptr;

    std::atomic<bool> busy_{false};  // a step runs on the removal thread: closing is refused
    bool removed_ = false;
    bool finished_ = false;
    Feedback answers_;  // what the feedback view sent, alive while its step runs

    // Last, so that it goes first: the window is not torn down under its removal thread.
    pym::JoinedThread thread_;
};
