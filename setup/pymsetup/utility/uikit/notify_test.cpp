// Message maps: derived tables before their base, catch-all entries, first match wins, "minbtn" minimises.
#include "controls.h"
#include "notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pym::uikit;

namespace {

// Sends hand-made notifications through small message maps and looks at which handler ran. The
// fixture joins a counting host, the base table bound to it and a list of handler labels. Derived
// tables are built on top of that base, so a case can tell its own entry, the base's entry and no
// match apart.
struct FakeHost : WindowHost {
    void Minimize() override { ++minimized; }
    int minimized = 0;
};

struct Fixture {
    // Declared before the map, whose handler keeps a reference to it.
    FakeHost host;
    MessageMap base = BaseMessageMap(host);
    std::vector<std::string> calls;
    NotifyHandler Record(std::string what) {
        // The handler captures the fixture's address, so the fixture must stay where it is for as
        // long as a map holds the handler.
        return [this, what](const Notification&) { calls.push_back(what); };
    }
};

TEST(MessageMap, DispatchOrder) {
    struct Case {
        NotifyKind kind;
        const char* sender;     // nullptr: no sender
        const char* handledBy;  // "" when nothing matched; "minimise" for the base's entry
    };
    const Case cases[] = {
        {NotifyKind::Click, "BtnClose", "close"},   // the derived table's own entry
        {NotifyKind::Click, "minbtn", "minimise"},  // falls through to the base
        {NotifyKind::SelectChanged, "CheckLicence", "licence"},
        {NotifyKind::SelectChanged, "Other", ""},
        {NotifyKind::Timer, "ProgressInstall", "timer"},  // empty name: every control
        {NotifyKind::Timer, nullptr, "timer"},
        {NotifyKind::Click, nullptr, ""},
        {NotifyKind::Click, "BtnInstall", "install-first"},  // two entries match: the first wins
        {NotifyKind::None, "BtnClose", ""},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so the calls and the minimise count belong to this one
        // notification.
        Fixture f;
        const MessageMap derived({{NotifyKind::Click, "BtnClose", f.Record("close")},
                                  {NotifyKind::SelectChanged, "CheckLicence", f.Record("licence")},
                                  {NotifyKind::Timer, "", f.Record("timer")},
                                  {NotifyKind::Click, "BtnInstall", f.Record("install-first")},
                                  {NotifyKind::Click, "BtnInstall", f.Record("install-second")}},
                                 &f.base);
        ButtonUI sender;
        if (c.sender) sender.name = c.sender;
        const bool handled = derived.Dispatch({c.kind, c.sender ? &sender : nullptr, 0, 0});
        std::string by = f.calls.empty() ? "" : f.calls.front();
        // The base's handler leaves no label, so the host's counter stands in for one.
        if (f.host.minimized) by = "minimise";
        EXPECT_EQ(by, c.handledBy) << KindName(c.kind) << " " << (c.sender ? c.sender : "(none)");
        // An empty handledBy means no match, and Dispatch must then report false.
        EXPECT_EQ(handled, *c.handledBy != '\0');
        // The labels and the minimise count together show that no second handler ran, such as
        // install-second after install-first.
        EXPECT_LE(f.calls.size() + f.host.minimized, 1u);
    }
}

TEST(MessageMap, DerivedEntryShadowsTheBase) {
    Fixture f;
    const MessageMap derived({{NotifyKind::Click, "minbtn", f.Record("own")}}, &f.base);
    ButtonUI minbtn;
    minbtn.name = "minbtn";
    EXPECT_TRUE(derived.Dispatch({NotifyKind::Click, &minbtn, 0, 0}));
    EXPECT_EQ(f.calls, std::vector<std::string>{"own"});
    EXPECT_EQ(f.host.minimized, 0);
    // Asked directly, the base still answers the click, so the derived entry merely came first and
    // took nothing away from it.
    EXPECT_TRUE(f.base.Dispatch({NotifyKind::Click, &minbtn, 0, 0}));
    EXPECT_EQ(f.host.minimized, 1);
    EXPECT_EQ(derived.Base(), &f.base);
}

TEST(MessageMap, PassesTheNotificationThrough) {
    Notification seen;
    const MessageMap map({{NotifyKind::Timer, "", [&](const Notification& n) { seen = n; }}});
    LabelUI label;
    // The two parameters differ, so a mix-up between them would show.
    EXPECT_TRUE(map.Dispatch({NotifyKind::Timer, &label, 1990, 7}));
    EXPECT_EQ(seen.sender, &label);
    EXPECT_EQ(seen.wParam, 1990u);
    EXPECT_EQ(seen.lParam, 7);
}

// A None entry (the kind nothing sends) never matches, whatever is sent; each kind has its name for traces.
TEST(MessageMap, NoneEntryNeverMatches) {
    int calls = 0;
    // The empty name would let any sender through, and a None notification even has the same kind.
    // Only the explicit test for None in Dispatch keeps this entry from matching.
    const MessageMap map({{NotifyKind::None, "", [&](const Notification&) { ++calls; }}});
    ButtonUI sender;
    for (NotifyKind k : {NotifyKind::None, NotifyKind::Click, NotifyKind::SelectChanged, NotifyKind::Timer})
        EXPECT_FALSE(map.Dispatch({k, &sender, 0, 0}));
    EXPECT_EQ(calls, 0);
    EXPECT_STREQ(KindName(NotifyKind::Click), "click");
    EXPECT_STREQ(KindName(NotifyKind::SelectChanged), "selectchanged");
    EXPECT_STREQ(KindName(NotifyKind::Timer), "timer");
    EXPECT_STREQ(KindName(NotifyKind::None), "");
}

}  // namespace
