// The uninstall window: its skin, its views in order, the removal thread and closing while it runs.
#include "uninstallwindow.h"

#include <memory>
#include <optional>
#include <string>

#include "debugtrace.h"
#include "desktoplaunch.h"
#include "edition.h"
#include "foreground.h"
#include "handles.h"
#include "layout.h"
#include "ownresource.h"
#include "pymscriptengine.h"
#include "skin.h"
#include "skinarchive.h"
#include "textconv.h"
#include "unattended.h"
#include "baselog.h"

using namespace pym::uikit;
using pym::EditionText;
using pym::edition::Text;

namespace {

constexpr uintptr_t kProgressTimer = 1;
constexpr unsigned kProgressPeriodMs = 150;

// The controls each view must have for the window to be used at all; otherwise the boxes stay.
constexpr const char* kViews[] = {"VertUninstConfirmView", "VertUninstProgressView", "VertUninstFeedbackView",
                                  "VertUninstDoneView"};

// The order is part of the data: entry 0 labels CheckReason1, and Answers() reports that box as
// "1".
constexpr EditionText kReasons[kReasonCount] = {
    EditionText::FeedbackReason1, EditionText::FeedbackReason2, EditionText::FeedbackReason3,
    EditionText::FeedbackReason4, EditionText::FeedbackReason5, EditionText::FeedbackReason6,
};

// The toolkit's texts are UTF-8, while UninstallUi and Feedback hold wide strings.
std::wstring TextOf(const ControlUI& control) { return pym::Utf8ToWide(control.GetText()); }

// The skin the builder put into the uninstaller, with its digest, handed to the toolkit when its uninstall layout
// has every view; false (traced) otherwise.
bool InstallUninstallSkin() {
    // Opens the archive and parses the layout on local objects first. The toolkit is given the
    // skin only after these checks, so a false result leaves it without one and RunUninstallWindow
    // can report kNoWindow.
    bool damaged = false;
    const std::optional<pym::ResourceView> skin =
        pym::CheckedOwnResource(pym::kSkinType, MAKEINTRESOURCEW(pym::kSkinId), &damaged);
    if (!skin) {
        pym::DebugTrace(L"uninstall window: %ls\r\n", damaged ? L"the skin is damaged" : L"no skin");
        return false;
    }
    SkinArchive archive;
    Skin layout;
    // Preset for the trace when Open fails, since Open is not passed the string; LoadSkin is.
    std::string error = "not a zip archive";
    if (!archive.Open(skin->bytes, skin->size) || !LoadSkin(archive, layout, error, pym::uikit::kUninstallLayoutPath)) {
        pym::DebugTrace(L"uninstall window: no uninstall layout: %ls\r\n", pym::Utf8ToWide(error).c_str());
        return false;
    }
    for (const char* view : kViews) {
        if (!layout.root->FindControl(view)) {
            pym::DebugTrace(L"uninstall window: the layout has no %ls\r\n", pym::Utf8ToWide(view).c_str());
            return false;
        }
    }
    return SetSkinArchive(skin->bytes, skin->size, "");
}

// A setting's link: shown only with a value.
void ShowLink(ControlUI* link, const std::wstring& url) {
    if (link) link->SetVisible(!url.empty());
}

}  // namespace

UninstallUi ReadUninstallUi() {
    // The guard lives until the return, so all the settings are read under one lock.
    const ScriptGuard script = PymScriptEngine::GetInstance().Lock();
    // askUserData and askFeedback are not filled in here and keep the defaults of UninstallUi.
    UninstallUi ui;
    ui.productName = script.GetGlobalText("global_product_name");
    ui.useWindow = script.GetGlobalBool("global_uninstall_useui");
    ui.confirm = !script.GetGlobalBool("global_uninstall_no_start_prompt");
    ui.suggestionUrl = script.GetGlobalText("global_Uninstall_Suggesstion_url");
    ui.awardUrl = script.GetGlobalText("global_AwardLnk_url");
    ui.serviceNumber = script.GetGlobalText("global_kf_QQ");
    // "0" counts as no number; the cleared text makes SetTexts hide the label.
    if (ui.serviceNumber == L"0") ui.serviceNumber.clear();
    ui.serviceGroupUrl = script.GetGlobalText("global_kf_QQQ");
    return ui;
}

// Runs the window on the calling thread until it is destroyed. kNoWindow means the message loop
// never ran, kCancelled that the window closed before a removal was reported, and kDone that the
// removal ended. steps must outlive the call, since the window and its thread use it by reference.
WindowEnd RunUninstallWindow(const UninstallUi& ui, UninstallSteps& steps) {
    SetInstance(GetModuleHandleW(nullptr));
    if (!InstallUninstallSkin()) return WindowEnd::kNoWindow;
    auto window = std::make_unique<CDlgUninstall>(ui, steps);
    if (!window->Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE)) {
        pym::DebugTrace(L"the uninstall window could not be created (error %lu)\r\n", GetLastError());
        Term();
        return WindowEnd::kNoWindow;
    }
    MessageLoop();
    // Read before reset(), which destroys the object holding both flags.
    const bool removed = window->Removed(), finished = window->Finished();
    window.reset();  // its removal thread has ended then
    Term();
    if (!removed) {
        PYM_LOG_INFO("cancelled");
        return WindowEnd::kCancelled;
    }
    if (!finished) steps.Finish(nullptr);  // closed at the feedback view: no feedback
    return WindowEnd::kDone;
}

// Maps control names to handlers. BtnCancel and BtnFinish share OnBtnClose: whether closing means
// cancelled or done is decided later in RunUninstallWindow from Removed(). The timer entry names
// no control, so OnTimer has to check the sender and the timer's id itself.
CDlgUninstall::CDlgUninstall(const UninstallUi& ui, UninstallSteps& steps)
    : ui_(ui),
      steps_(steps),
      map_({{NotifyKind::Click, "BtnClose", [this](const Notification& n) { OnBtnClose(n); }},
            {NotifyKind::Click, "BtnUninstall", [this](const Notification& n) { OnBtnUninstall(n); }},
            {NotifyKind::Click, "BtnCancel", [this](const Notification& n) { OnBtnClose(n); }},
            {NotifyKind::Click, "BtnSubmit", [this](const Notification& n) { OnBtnSubmit(n); }},
            {NotifyKind::Click, "BtnSkip", [this](const Notification& n) { OnBtnSkip(n); }},
            {NotifyKind::Click, "BtnFinish", [this](const Notification& n) { OnBtnClose(n); }},
            {NotifyKind::Click, "BtnContactUs", [this](const Notification&) { OnLink(ui_.serviceGroupUrl); }},
            {NotifyKind::Click, "BtnFeedbackOnline", [this](const Notification&) { OnLink(ui_.suggestionUrl); }},
            {NotifyKind::Click, "BtnAwardLink", [this](const Notification&) { OnLink(ui_.awardUrl); }},
            {NotifyKind::Timer, "", [this](const Notification& n) { OnTimer(n); }}},
           &BaseMap()) {}

CDlgUninstall::~CDlgUninstall() = default;

const wchar_t* CDlgUninstall::GetWindowClassName() const { return L"CDlgUninstall"; }

// The same path InstallUninstallSkin parsed, so the layout whose views were checked is the one the
// window asks for.
std::wstring CDlgUninstall::GetSkinFile() { return pym::Utf8ToWide(pym::uikit::kUninstallLayoutPath); }

// The quit message ends MessageLoop in RunUninstallWindow, which still owns this object and reads
// its flags afterwards.
void CDlgUninstall::OnDestroy() {
    PostQuitMessage(0);
    WindowImplBase::OnDestroy();
}

// InstallUninstallSkin checks only the four views by name. Other controls may be absent from a
// skin, which is why the methods test these pointers before use.
void CDlgUninstall::FindMembers() {
    Bind(tab_, "TabUninst");
    Bind(confirmView_, "VertUninstConfirmView");
    Bind(progressView_, "VertUninstProgressView");
    Bind(feedbackView_, "VertUninstFeedbackView");
    Bind(doneView_, "VertUninstDoneView");
    Bind(closeButton_, "BtnClose");
    Bind(userDataOption_, "CheckRemoveUserData");
    Bind(uninstallButton_, "BtnUninstall");
    Bind(progressBar_, "ProgressUninst");
    Bind(progressText_, "LabelUninstValue");
    Bind(suggestEdit_, "EditSuggest");
    Bind(contactEdit_, "EditContact");
    Bind(submitButton_, "BtnSubmit");
    Bind(skipButton_, "BtnSkip");
    Bind(finishButton_, "BtnFinish");
}

void CDlgUninstall::SetTexts() {
    const std::wstring& product = ui_.productName;
    struct Entry {
        const char* name;
        std::wstring text;
    };
    const Entry entries[] = {
        {"LabelUninstTitle", Text(EditionText::UninstallCaption, {product})},
        {"LabelUninstQuestion", Text(EditionText::UninstallQuestion, {product})},
        {"CheckRemoveUserData", Text(EditionText::RemoveUserData)},
        {"BtnUninstall", Text(EditionText::UninstallButton)},
        {"BtnCancel", Text(EditionText::CancelButton)},
        {"LabelUninstProgressTitle", Text(EditionText::UninstallingTitle, {product})},
        {"LabelFeedbackTitle", Text(EditionText::FeedbackPrompt, {product})},
        {"LabelSuggest", Text(EditionText::FeedbackSuggestion)},
        {"LabelContact", Text(EditionText::FeedbackContact)},
        {"LabelServiceNumber", Text(EditionText::FeedbackServiceNumber, {ui_.serviceNumber})},
        {"BtnContactUs", Text(EditionText::FeedbackContactUs)},
        {"BtnFeedbackOnline", Text(EditionText::FeedbackOnline)},
        {"BtnSubmit", Text(EditionText::FeedbackSubmit)},
        {"BtnSkip", Text(EditionText::FeedbackSkip)},
        {"LabelUninstDoneTitle", Text(EditionText::UninstallDoneTitle)},
        {"LabelUninstDone", Text(EditionText::UninstallDone, {product})},
        {"BtnAwardLink", Text(EditionText::AwardLink)},
        {"BtnFinish", Text(EditionText::FinishButton)},
    };
    // A name the skin lacks is skipped, so a layout may leave out labels and buttons.
    for (const Entry& entry : entries)
        if (ControlUI* control = FindControl(entry.name)) control->SetText(pym::WideToUtf8(entry.text));
    // The control names count from 1 and the array from 0: CheckReason1 takes kReasons[0].
    for (int reason = 1; reason <= kReasonCount; ++reason)
        if (ControlUI* option = FindControl("CheckReason" + std::to_string(reason)))
            option->SetText(pym::WideToUtf8(Text(kReasons[reason - 1])));
    if (ControlUI* number = FindControl("LabelServiceNumber")) number->SetVisible(!ui_.serviceNumber.empty());
    ShowLink(FindControl("BtnContactUs"), ui_.serviceGroupUrl);
    ShowLink(FindControl("BtnFeedbackOnline"), ui_.suggestionUrl);
    ShowLink(FindControl("BtnAwardLink"), ui_.awardUrl);
    // With the question hidden, StartRemoval does not look at the box and passes true for clearing
    // the data.
    if (userDataOption_) userDataOption_->SetVisible(ui_.askUserData);
    UpdateProgressText();
}

// FindMembers has to come before SetTexts and ShowView, which use the bound pointers. Without a
// confirmation the removal starts right here, with no click.
void CDlgUninstall::InitWindow() {
    SetIcon(128);
    SetWindowTextW(GetHWND(), Text(EditionText::UninstallCaption, {ui_.productName}).c_str());
    FindMembers();
    SetAllWindowsDpi(SnapDpi(MonitorDpi(GetHWND())));
    SetTexts();
    CenterWindow();
    pym::BringToFront(GetHWND());
    if (ui_.confirm)
        ShowView(confirmView_, uninstallButton_);
    else
        StartRemoval();
}

// A missing tab or view leaves the current view and the focus as they are.
void CDlgUninstall::ShowView(VerticalLayoutUI* view, ControlUI* focus) {
    if (!tab_ || !view) return;
    tab_->SelectItem(view, false);
    if (focus) focus->SetFocus();
}

LRESULT CDlgUninstall::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = false;
    // Posted by the thread of RunStep when its step has ended, so OnRemoved and OnFinished run on
    // the window's thread and may touch controls.
    if (message == kMsgRemoved) OnRemoved();
    if (message == kMsgFinished) OnFinished();
    if (message == WM_CLOSE && busy_) {
        // Ending now would leave a half-removed product: the removal thread finishes first.
        pym::DebugTrace(L"close refused while the removal runs\r\n");
        handled = true;
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && !busy_) {
        EnsureLayout();
        // Escape at the feedback view counts as Skip: Finish runs and the done view follows.
        // Closing the window there instead leaves Finish to RunUninstallWindow.
        if (feedbackView_ && feedbackView_->shown)
            OnBtnSkip(Notification{});
        else if ((confirmView_ && confirmView_->shown) || (doneView_ && doneView_->shown))
            PostMessage(WM_CLOSE, 0, 0);
        handled = true;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
}

// busy_ is the gate the click handlers, WM_CLOSE and Escape check. RunStep sets it before the
// thread starts, and OnRemoved and OnFinished clear it after the join.
void CDlgUninstall::SetBusy(bool busy) {
    busy_ = busy;
    if (closeButton_) closeButton_->SetEnabled(!busy);
    // Alt+F4 and the system menu's Close are refused as well; the menu shows it.
    if (const HMENU menu = GetSystemMenu(GetHWND(), FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (busy ? MF_GRAYED : MF_ENABLED));
    // A script's box during the removal belongs in front of this window.
    pym::SetBoxOwner(busy ? GetHWND() : nullptr);
}

// Runs one long step away from the window's thread so that the window keeps painting, then
// announces the end with the message done. The caller returns at once, so whatever the step refers
// to must stay valid until that message is handled.
void CDlgUninstall::RunStep(UINT done, std::function<void()> step) {
    SetBusy(true);
    const HWND window = GetHWND();
    // The thread gets a copy of the window handle and not this. It posts done and does not send
    // it: the handler joins the thread, so a send would leave the two waiting for each other.
    if (!thread_.Start([window, done, step = std::move(step)] {
            const pym::ComApartment com;  // the hooks' natives find an apartment as on the main thread
            step();
            ::PostMessageW(window, done, 0, 0);
        })) {
        pym::DebugTrace(L"the removal thread did not start\r\n");
        step();  // on the window's thread then: the removal happens all the same
        SendMessage(done);
    }
}

void CDlgUninstall::OnBtnUninstall(const Notification&) {
    // A further click that arrives during or after the removal is dropped, so Remove is not
    // started twice.
    if (!busy_ && !removed_) StartRemoval();
}

void CDlgUninstall::StartRemoval() {
    if (!progressView_ || !progressBar_) return;
    ShowView(progressView_, nullptr);
    progressBar_->SetValue(0);
    UpdateProgressText();
    progressBar_->SetTimer(kProgressTimer, kProgressPeriodMs);
    // /ClearUserData decides by itself; otherwise only a choice the person saw in the confirmation counts.
    const bool clearUserData = !ui_.askUserData || (ui_.confirm && userDataOption_ && userDataOption_->IsSelected());
    // The choice was read from the check box above, on the window's thread. The step captures only
    // that bool and the steps object, and so touches no control.
    UninstallSteps& steps = steps_;
    RunStep(kMsgRemoved, [&steps, clearUserData] { steps.Remove(clearUserData); });
}

void CDlgUninstall::OnTimer(const Notification& n) {
    // Timer notifications are mapped without a control name, so those of other controls or with
    // other ids are turned away here.
    if (!progressBar_ || n.sender != progressBar_ || n.wParam != kProgressTimer) return;
    // The bar creeps towards its end and waits there for the removal.
    if (progressBar_->GetValue() + 1 < progressBar_->GetMaxValue())
        progressBar_->SetValue(progressBar_->GetValue() + 1);
    // With a maximum of 100 the value 98 moves to 99, but 99 stays, as 99 + 1 is not below 100.
    // The full value is left to OnRemoved.
    UpdateProgressText();
}

void CDlgUninstall::UpdateProgressText() {
    if (!progressText_ || !progressBar_) return;
    // The raw value of the bar is shown as the percentage, so the figure fits a bar that runs from
    // 0 to 100.
    const std::wstring percent = std::to_wstring(progressBar_->GetValue());
    progressText_->SetText(pym::WideToUtf8(Text(EditionText::UninstallProgress, {percent})));
}

void CDlgUninstall::OnRemoved() {
    // Posting the message was the step's last act, so the wait is short. The join must come before
    // StartFinish, which starts the same thread_ again.
    thread_.Join();
    // Set whenever the step has ended; Remove hands no result back here. From now on closing the
    // window counts as done and not as cancelled.
    removed_ = true;
    SetBusy(false);
    if (progressBar_) {
        progressBar_->KillTimer(kProgressTimer);
        progressBar_->SetValue(progressBar_->GetMaxValue());
    }
    UpdateProgressText();
    // Without feedback the second step follows at once, and the progress view stays up until
    // OnFinished.
    if (ui_.askFeedback)
        ShowView(feedbackView_, submitButton_);
    else
        StartFinish(nullptr);
}

// Collects the ticked reasons as their numbers joined by commas: boxes 1 and 3 give "1,3", and
// none gives empty text. A control that is missing or is no OptionUI counts as not ticked.
Feedback CDlgUninstall::Answers() const {
    Feedback answers;
    for (int reason = 1; reason <= kReasonCount; ++reason) {
        const ControlUI* control = FindControl("CheckReason" + std::to_string(reason));
        const OptionUI* option = control ? control->As<OptionUI>() : nullptr;
        if (!option || !option->IsSelected()) continue;
        if (!answers.reasonId.empty()) answers.reasonId += L',';
        answers.reasonId += std::to_wstring(reason);
    }
    if (suggestEdit_) answers.suggest = TextOf(*suggestEdit_);
    if (contactEdit_) answers.contact = TextOf(*contactEdit_);
    return answers;
}

void CDlgUninstall::OnBtnSubmit(const Notification&) {
    if (busy_ || !removed_ || finished_) return;
    // Kept in a member because the thread reads it through a pointer after this handler has
    // returned.
    answers_ = Answers();
    // Sent empty is not sent, as in the dialog.
    const bool given = !answers_.reasonId.empty() || !answers_.suggest.empty() || !answers_.contact.empty();
    StartFinish(given ? &answers_ : nullptr);
}

void CDlgUninstall::OnBtnSkip(const Notification&) {
    // Escape also ends up here, with an empty notification, so the state is checked here and not
    // left to the disabled button.
    if (!busy_ && removed_ && !finished_) StartFinish(nullptr);
}

// answers may be null for no feedback; otherwise it must stay valid until kMsgFinished arrives.
// The buttons are not enabled again, since Finish is meant to run once per removal.
void CDlgUninstall::StartFinish(const Feedback* answers) {
    for (ButtonUI* button : {submitButton_, skipButton_})
        if (button) button->SetEnabled(false);
    UninstallSteps& steps = steps_;
    RunStep(kMsgFinished, [&steps, answers] { steps.Finish(answers); });
}

void CDlgUninstall::OnFinished() {
    thread_.Join();
    // Tells RunUninstallWindow that Finish has run, so that it does not call it again after the
    // window closes.
    finished_ = true;
    SetBusy(false);
    pym::BringToFront(GetHWND());
    ShowView(doneView_, finishButton_);
}

void CDlgUninstall::OnBtnClose(const Notification&) {
    // Posted, so this click handler returns before the window is closed. WM_CLOSE then passes the
    // busy_ check in HandleCustomMessage once more.
    if (!busy_) PostMessage(WM_CLOSE, 0, 0);
}

void CDlgUninstall::OnLink(const std::wstring& url) {
    // The person's browser as the person, not as the elevated uninstaller.
    if (!url.empty()) pym::OpenAsDesktopUser(url, L"");
}
