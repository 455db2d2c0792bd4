// The optional feedback step of the uninstaller: reason check boxes, a suggestion and a contact.
#pragma once

#include <string>

struct Feedback {
    std::wstring reasonId;  // ids of the checked reasons, "1,3"
    std::wstring suggest;
    std::wstring contact;
};

// Control ids, for automation: reason n is check box kFirstReasonId + n - 1.
constexpr int kFirstReasonId = 101;
constexpr int kReasonCount = 6;
constexpr int kSuggestEditId = 301;
constexpr int kContactEditId = 302;

// The modal dialog; true with the answers when the user sent something, false when skipped or sent empty.
bool AskFeedback(const std::wstring& productName, Feedback& feedback);
