// The feedback dialog, built as an in-memory dialog template (no resource script needed).
#include "feedbackdialog.h"

#include <windows.h>

#include <vector>

#include "edition.h"

namespace {

// Shows a modal dialog built in memory and hands back what the user ticked and typed. AskFeedback
// lays out the controls in a DialogTemplate and passes the address of a local Feedback as the
// dialog's parameter. FeedbackProc keeps that pointer with the window and fills it only when the
// dialog is submitted. The caller's object changes only after a submit with at least one answer.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

using pym::EditionText;
using pym::edition::Text;

// The position decides both the check box id (kFirstReasonId + i) and the number reported (i + 1),
// so reordering the entries changes what a reported number means.
constexpr EditionText kReasons[kReasonCount] = {
    EditionText::FeedbackReason1, EditionText::FeedbackReason2, EditionText::FeedbackReason3,
    EditionText::FeedbackReason4, EditionText::FeedbackReason5, EditionText::FeedbackReason6,
};

// A DLGTEMPLATE with its items, laid out word by word as the dialog manager reads it.
class DialogTemplate {
public:
    // Writes the header in the fixed order of a DLGTEMPLATE. Positions and sizes are in dialog
    // units, which scale with the font.
    DialogTemplate(const wchar_t* title, short width, short height) {
        Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Dword(0);
        words_.push_back(0);  // the item count, raised by each item
        Rect(0, 0, width, height);
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard dialog class
        String(title);
        // Point size and typeface are read only because DS_SETFONT is set; without that flag these
        // words would be taken for the first item.
        words_.push_back(9);
        String(L"Microsoft YaHei");
    }

    void Item(DWORD style, short x, short y, short width, short height, WORD id, WORD windowClass,
              const wchar_t* text) {
        // The count is reached by index, not through a kept pointer, because the vector may move
        // its words as it grows.
        ++words_[kCountIndex];
        // A four-character title makes a header of 33 words, so one zero brings the first item to
        // word 34, a multiple of four bytes.
        if (words_.size() % 2) words_.push_back(0);  // each item starts on a DWORD boundary
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Rect(x, y, width, height);
        words_.push_back(id);
        // 0xFFFF announces that the next word is a predefined class number instead of a class
        // name.
        words_.push_back(0xFFFF);
        words_.push_back(windowClass);
        String(text);
        words_.push_back(0);  // no creation data
    }

    // Points into the vector, so it is valid only until the next Item call and while this object
    // lives.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    static constexpr size_t kCountIndex = 4;  // after the style and extended style

    void Dword(DWORD value) {
        // Low word first, as a DWORD lies in memory on Windows.
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void Rect(short x, short y, short width, short height) {
        for (short value : {x, y, width, height}) words_.push_back(static_cast<WORD>(value));
    }
    void String(const wchar_t* text) {
        while (*text) words_.push_back(*text++);
        // The terminator is written for an empty text too, where this single zero word means no
        // text.
        words_.push_back(0);
    }

    std::vector<WORD> words_;
};

std::wstring ControlText(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    // One more than the length for the terminator. For "abc" the buffer holds 4, GetWindowTextW
    // returns 3 and the resize drops the terminator.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

INT_PTR CALLBACK FeedbackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the address AskFeedback passed in. It comes only with this message, so it is
        // kept for the later WM_COMMAND.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        // TRUE lets the dialog manager set the focus to the first control that takes it.
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDOK) {
        auto* feedback = reinterpret_cast<Feedback*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
        // Reasons 1 and 3 ticked are check boxes 101 and 103 and give "1,3"; none ticked leaves
        // the text empty.
        for (int reason = 1; reason <= kReasonCount; ++reason) {
            if (IsDlgButtonChecked(dialog, kFirstReasonId + reason - 1) != BST_CHECKED) continue;
            if (!feedback->reasonId.empty()) feedback->reasonId += L',';
            feedback->reasonId += std::to_wstring(reason);
        }
        feedback->suggest = ControlText(dialog, kSuggestEditId);
        feedback->contact = ControlText(dialog, kContactEditId);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    // The skip button, Esc and the title bar's close button all arrive as IDCANCEL; the answers
    // stay empty.
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool AskFeedback(const std::wstring& productName, Feedback& feedback) {
    const std::wstring title = Text(EditionText::FeedbackTitle, {productName});
    const std::wstring prompt = Text(EditionText::FeedbackPrompt, {productName});
    DialogTemplate dialog(title.c_str(), 260, 208);
    // Nothing addresses this label, so it has the usual id for such controls, 0xFFFF (-1).
    dialog.Item(SS_LEFT, 10, 8, 240, 20, 0xFFFF, kStatic, prompt.c_str());
    for (int i = 0; i < kReasonCount; ++i) {
        // Two columns of three rows: i = 3 lands at x = 14 + 120 = 134 and y = 32 + 14 = 46. The
        // temporary text may go after the call because Item copies it.
        dialog.Item(BS_AUTOCHECKBOX | WS_TABSTOP, static_cast<short>(14 + (i % 2) * 120),
                    static_cast<short>(32 + (i / 2) * 14), 112, 12, static_cast<WORD>(kFirstReasonId + i), kButton,
                    Text(kReasons[i]).c_str());
    }
    dialog.Item(SS_LEFT, 10, 80, 240, 10, 201, kStatic, Text(EditionText::FeedbackSuggestion).c_str());
    // With ES_WANTRETURN, Enter starts a new line here instead of pressing the default button.
    dialog.Item(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 10, 92, 240, 50,
                kSuggestEditId, kEdit, L"");
    dialog.Item(SS_LEFT, 10, 148, 240, 10, 202, kStatic, Text(EditionText::FeedbackContact).c_str());
    dialog.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 160, 240, 14, kContactEditId, kEdit, L"");
    dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 184, 52, 16, IDOK, kButton,
                Text(EditionText::FeedbackSubmit).c_str());
    dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 198, 184, 52, 16, IDCANCEL, kButton,
                Text(EditionText::FeedbackSkip).c_str());

    Feedback answers;
    // Returns only after EndDialog. If the dialog cannot be created the result is 0 or -1, not
    // IDOK, and counts as skipped.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), nullptr, FeedbackProc,
                                                   reinterpret_cast<LPARAM>(&answers));
    if (result != IDOK || (answers.reasonId.empty() && answers.suggest.empty() && answers.contact.empty()))
        return false;
    feedback = std::move(answers);
    return true;
}
