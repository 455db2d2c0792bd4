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
        const char* type;
        const char* sender;     // nullptr: no sender
        const char* handledBy;  // "" when nothing matched; "minimise" for the base's entry
    };
    const Case cases[] = {
        {"click", "BtnClose", "close"},   // the derived table's own entry
        {"click", "minbtn", "minimise"},  // falls through to the base
        {"selectchanged", "CheckLicence", "licence"},
        {"selectchanged", "Other", ""},
        {"timer", "ProgressInstall", "timer"},  // empty name: every control
        {"timer", nullptr, "timer"},
        {"click", nullptr, ""},
        {"click", "BtnInstall", "install-first"},  // two entries match: the first wins
        {"", "BtnClose", ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        const MessageMap derived({{"click", "BtnClose", f.Record("close")},
                                  {"selectchanged", "CheckLicence", f.Record("licence")},
                                  {"timer", "", f.Record("timer")},
                                  {"click", "BtnInstall", f.Record("install-first")},
                                  {"click", "BtnInstall", f.Record("install-second")}},
                                 &f.base);
        ButtonUI sender;
        if (c.sender) sender.name = c.sender;
        const bool handled = derived.Dispatch({c.type, c.sender ? &sender : nullptr, 0, 0});
        std::string by = f.calls.empty() ? "" : f.calls.front();
        if (f.host.minimized) by = "minimise";
        EXPECT_EQ(by, c.handledBy) << c.type << " " << (c.sender ? c.sender : "(none)");
        EXPECT_EQ(handled, *c.handledBy != '\0');
        EXPECT_LE(f.calls.size() + f.host.minimized, 1u);
    }
}

TEST(MessageMap, DerivedEntryShadowsTheBase) {
    Fixture f;
    const MessageMap derived({{"click", "minbtn", f.Record("own")}}, &f.base);
    ButtonUI minbtn;
    minbtn.name = "minbtn";
    EXPECT_TRUE(derived.Dispatch({"click", &minbtn, 0, 0}));
    EXPECT_EQ(f.calls, std::vector<std::string>{"own"});
    EXPECT_EQ(f.host.minimized, 0);
    EXPECT_TRUE(f.base.Dispatch({"click", &minbtn, 0, 0}));
    EXPECT_EQ(f.host.minimized, 1);
    EXPECT_EQ(derived.Base(), &f.base);
}

TEST(MessageMap, PassesTheNotificationThrough) {
    Notification seen;
    const MessageMap map({{"timer", "", [&](const Notification& n) { seen = n; }}});
    LabelUI label;
    EXPECT_TRUE(map.Dispatch({"timer", &label, 1990, 7}));
    EXPECT_EQ(seen.sender, &label);
    EXPECT_EQ(seen.wParam, 1990u);
    EXPECT_EQ(seen.lParam, 7);
}

}  // namespace
