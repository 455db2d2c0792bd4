// Message map look-up along the chain of tables.
#include "notify.h"

#include "controls.h"

namespace pym::uikit {

namespace {

// Names notification kinds and finds the handler for a notification by walking from a window's own
// table to the tables it derives from, stopping at the first entry whose kind and sender name fit.
constexpr struct {
    NotifyKind kind;
    const char* name;
} kKindNames[] = {
    {NotifyKind::Click, "click"}, {NotifyKind::SelectChanged, "selectchanged"}, {NotifyKind::Timer, "timer"}};

}  // namespace

const char* KindName(NotifyKind kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "";
}

bool MessageMap::Dispatch(const Notification& n) const {
    for (const MessageMap* map = this; map; map = map->base_)
        for (const MessageMapEntry& e : map->entries_) {
            if (e.kind == NotifyKind::None || e.kind != n.kind) continue;
            if (!e.control.empty() && (!n.sender || n.sender->name != e.control)) continue;
            // A matching entry without a handler still counts as handled, so it hides later
            // entries and the base table.
            if (e.handler) e.handler(n);
            return true;
        }
    return false;
}

MessageMap BaseMessageMap(WindowHost& host) {
    return MessageMap({{NotifyKind::Click, kMinimiseButton, [&host](const Notification&) { host.Minimize(); }}});
}

}  // namespace pym::uikit
