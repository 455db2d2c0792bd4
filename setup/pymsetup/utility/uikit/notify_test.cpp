// Message maps: derived tables before their base, catch-all entries, first match wins, "minbtn" minimises.
#include "controls.h"
#include "notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pym::uikit;

namespace {

struct FakeHost : WindowHost {
    void Minimize() override { ++minimized; }
    int minimized = 0;
};

struct Fixture {
    FakeHost host;
    MessageMap base = BaseMessageMap(host);
    std::vector<std::string> calls;
    NotifyHandler Record(std::string what) {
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
        if (f.host.minimized) by = "minimise";
        EXPECT_EQ(by, c.handledBy) << KindName(c.kind) << " " << (c.sender ? c.sender : "(none)");
        EXPECT_EQ(handled, *c.handledBy != '\0');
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
    EXPECT_TRUE(f.base.Dispatch({NotifyKind::Click, &minbtn, 0, 0}));
    EXPECT_EQ(f.host.minimized, 1);
    EXPECT_EQ(derived.Base(), &f.base);
}

TEST(MessageMap, PassesTheNotificationThrough) {
    Notification seen;
    const MessageMap map({{NotifyKind::Timer, "", [&](const Notification& n) { seen = n; }}});
    LabelUI label;
    EXPECT_TRUE(map.Dispatch({NotifyKind::Timer, &label, 1990, 7}));
    EXPECT_EQ(seen.sender, &label);
    EXPECT_EQ(seen.wParam, 1990u);
    EXPECT_EQ(seen.lParam, 7);
}

// The entries still keyed by a kind's name: each name the toolkit sends finds its kind and back; any other name
// (a typo, the empty name) is no kind and its entry never matches.
TEST(MessageMap, EntriesByKindName) {
    struct Case {
        const char* name;
        NotifyKind kind;
    };
    const Case cases[] = {{"click", NotifyKind::Click}, {"selectchanged", NotifyKind::SelectChanged},
                          {"timer", NotifyKind::Timer}, {"clik", NotifyKind::None},
                          {"Click", NotifyKind::None},  {"", NotifyKind::None}};
    for (const Case& c : cases) {
        EXPECT_EQ(KindOfName(c.name), c.kind) << c.name;
        EXPECT_STREQ(KindName(c.kind), c.kind == NotifyKind::None ? "" : c.name);
        int calls = 0;
        const MessageMap map({{c.name, "", [&](const Notification&) { ++calls; }}});
        ButtonUI sender;
        const NotifyKind sent[] = {NotifyKind::None, NotifyKind::Click, NotifyKind::SelectChanged, NotifyKind::Timer};
        for (NotifyKind k : sent)
            EXPECT_EQ(map.Dispatch({k, &sender, 0, 0}), c.kind != NotifyKind::None && k == c.kind);
        EXPECT_EQ(calls, c.kind == NotifyKind::None ? 0 : 1) << c.name;
    }
}

}  // namespace
