// Notifications from controls and the message maps that route them to a window's handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pym::uikit {

class ControlUI;

// What a notification tells; None is no notification (a default one) and matches no entry.
enum class NotifyKind { None, Click, SelectChanged, Timer };

// The kind's name in traces ("click", "selectchanged", "timer"; "" for None).
const char* KindName(NotifyKind kind);

struct Notification {
    NotifyKind kind = NotifyKind::None;
    ControlUI* sender = nullptr;
    uintptr_t wParam = 0;  // "timer": the control's timer id; a tab's "selectchanged": the new page
    intptr_t lParam = 0;   // a tab's "selectchanged": the page shown before
};

using NotifyHandler = std::function<void(const Notification&)>;

struct MessageMapEntry {
    MessageMapEntry(NotifyKind k, std::string c, NotifyHandler h)
        : kind(k), control(std::move(c)), handler(std::move(h)) {}

    NotifyKind kind;
    std::string control;  // empty: every control (and notifications without a sender)
    NotifyHandler handler;
};

// One table of entries and the table it derives from; a derived table is looked up before its base.
class MessageMap {
public:
    explicit MessageMap(std::vector<MessageMapEntry> entries, const MessageMap* base = nullptr)
        : entries_(std::move(entries)), base_(base) {}
    // Runs the first matching entry (this table, then the base's); false when none matched.
    bool Dispatch(const Notification& n) const;
    const MessageMap* Base() const { return base_; }

private:
    std::vector<MessageMapEntry> entries_;
    const MessageMap* base_;
};

// What the window does for the base table's entries.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void Minimize() = 0;
};

// The name of the toolkit's minimise button.
constexpr const char* kMinimiseButton = "minbtn";
// The table every window derives from: a click on "minbtn" minimises the window. The host must outlive it.
MessageMap BaseMessageMap(WindowHost& host);

}  // namespace pym::uikit
