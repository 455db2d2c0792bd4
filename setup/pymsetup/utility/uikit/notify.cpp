// Message map look-up along the chain of tables.
#include "notify.h"

#include "controls.h"

namespace pym::uikit {

bool MessageMap::Dispatch(const Notification& n) const {
    for (const MessageMap* map = this; map; map = map->base_)
        for (const MessageMapEntry& e : map->entries_) {
            if (e.type != n.type) continue;
            if (!e.control.empty() && (!n.sender || n.sender->name != e.control)) continue;
            if (e.handler) e.handler(n);
            return true;
        }
    return false;
}

MessageMap BaseMessageMap(WindowHost& host) {
    return MessageMap({{"click", "minbtn", [&host](const Notification&) { host.Minimize(); }}});
}

}  // namespace pym::uikit
