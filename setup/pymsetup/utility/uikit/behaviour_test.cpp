// Control operations of the running window: progress rules, option groups, tab pages, attributes, invalidation.
#include "controls.h"
#include "manager.h"
#include "testclock.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace pym::uikit;
using pym::uikit::test::FakeClock;

namespace {

// A manager over a root layout, recording every notification.
struct Window {
    // Declared before the manager, which is built on it, and so destroyed after it.
    FakeClock clock;
    UiManager manager{clock};
    VerticalLayoutUI root;  // destroyed first: it detaches itself
    std::vector<Notification> seen;
    Window() {
        EXPECT_TRUE(manager.Attach(&root));
        // A notification is stored with its sender pointer, not with a copy of the control, so the
        // entries are of use only while the senders live.
        manager.SetSink([this](const Notification& n) { seen.push_back(n); });
        // Every test starts with the paint and layout flags cleared, whatever attaching the root
        // has set.
        manager.ClearNeeds();
    }
    template <typename T>
    T* Add(ContainerUI& parent, const char* name, const char* group = nullptr) {
        // The parent takes ownership and returns the control it was given, which makes the cast to
        // T valid. The pointer holds until the container drops its children. Adding requests a
        // layout, so tests that check the flags clear them afterwards.
        auto* c = static_cast<T*>(parent.Add(std::make_unique<T>()));
        c->name = name;
        // The test is made at compile time, so T needs no `group` member unless it is OptionUI;
        // for other types the argument is ignored.
        if constexpr (std::is_same_v<T, OptionUI>)
            if (group) c->group = group;
        return c;
    }
    // Gives entries such as "selectchanged:B", in the order they arrived. The sender's name is
    // read now and not when the notification came in, so the senders must still exist.
    std::vector<std::string> Senders() const {
        std::vector<std::string> out;
        for (const Notification& n : seen)
            out.push_back(KindName(n.kind) + std::string(":") + (n.sender ? n.sender->name : ""));
        return out;
    }
};

TEST(Progress, ValueRules) {
    struct Case {
        int min, max, start, set;
        bool changed;
        int after;
    };
    // A value outside the range is refused, not clamped: 101 in 0..100 leaves 0, and 5 in 10..20
    // leaves 10. Setting the current value, 40 to 40, also counts as no change. Both limits
    // themselves are allowed.
    const Case cases[] = {
        {0, 100, 0, 50, true, 50},  {0, 100, 0, 100, true, 100}, {0, 100, 50, 0, true, 0},
        {0, 100, 0, 101, false, 0}, {0, 100, 0, -1, false, 0},   {0, 100, 40, 40, false, 40},
        {10, 20, 10, 5, false, 10}, {10, 20, 10, 15, true, 15},  {0, 100, 99, 100, true, 100},
    };
    for (const Case& c : cases) {
        Window w;
        auto* bar = w.Add<ProgressUI>(w.root, "ProgressInstall");
        // Range and start value are written as fields, so the setter under test is the first one
        // to run.
        bar->minValue = c.min;
        bar->maxValue = c.max;
        bar->value = c.start;
        w.manager.ClearNeeds();
        EXPECT_EQ(bar->SetValue(c.set), c.changed) << c.min << ".." << c.max << " " << c.start << "->" << c.set;
        EXPECT_EQ(bar->GetValue(), c.after);
        // The bar's size does not depend on its value, so a change asks for a repaint and not for
        // a layout; a refused or equal value asks for neither.
        EXPECT_EQ(w.manager.NeedsPaint(), c.changed);
        EXPECT_FALSE(w.manager.NeedsLayout());
    }
}

TEST(Progress, RangeDefaultsAndLimits) {
    ProgressUI bar;
    EXPECT_EQ(bar.GetMinValue(), 0);
    EXPECT_EQ(bar.GetMaxValue(), 100);
    EXPECT_EQ(bar.GetValue(), 0);
    ASSERT_TRUE(bar.SetValue(80));
    EXPECT_TRUE(bar.SetMaxValue(60));  // the value comes down with the maximum
    EXPECT_EQ(bar.GetValue(), 60);
    EXPECT_FALSE(bar.SetMaxValue(-1));  // below the minimum
    // A refused limit leaves the old one in place.
    EXPECT_EQ(bar.GetMaxValue(), 60);
    // 61 would lie above the maximum of 60. The next call, 10, is within it and below the current
    // value of 60, so it is accepted.
    EXPECT_FALSE(bar.SetMinValue(61));
    EXPECT_TRUE(bar.SetMinValue(10));
    // 9 was valid until the minimum rose to 10.
    EXPECT_FALSE(bar.SetValue(9));
}

TEST(Option, GroupExclusivityAndNotifications) {
    Window w;
    auto* row = w.Add<HorizontalLayoutUI>(w.root, "Row");
    auto* a = w.Add<OptionUI>(*row, "A", "g");
    auto* b = w.Add<OptionUI>(w.root, "B", "g");
    auto* other = w.Add<OptionUI>(w.root, "Other", "h");
    auto* check = w.Add<OptionUI>(w.root, "Check");
    // Writing the field sets up the state without clearing a group or sending events; only
    // Selected() does that.
    a->selected = other->selected = check->selected = true;

    b->Selected(true);  // clears A, in another container of the same window; other groups keep theirs
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(other->IsSelected());
    EXPECT_TRUE(check->IsSelected());
    // The newly selected option reports first, then the one it cleared. A handler for B's event
    // should therefore not count on A's having arrived.
    EXPECT_EQ(w.Senders(), (std::vector<std::string>{"selectchanged:B", "selectchanged:A"}));
    EXPECT_TRUE(w.manager.NeedsPaint());

    w.seen.clear();
    b->Selected(true);  // no change, no notification
    EXPECT_TRUE(w.seen.empty());

    // The false covers the whole operation: neither A's selection nor the clearing of B is
    // reported.
    a->Selected(true, false);  // without event: the state changes silently, the group still exclusive
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
    EXPECT_TRUE(w.seen.empty());

    check->Selected(false);  // an option without a group is a check box
    EXPECT_FALSE(check->IsSelected());
    EXPECT_EQ(w.Senders(), std::vector<std::string>{"selectchanged:Check"});
}

TEST(Option, AHandlerRemovingTheGroupEndsTheClearing) {
    Window w;
    auto* row = w.Add<HorizontalLayoutUI>(w.root, "Row");
    auto* a = w.Add<OptionUI>(*row, "A", "g");
    auto* b = w.Add<OptionUI>(*row, "B", "g");
    auto* c = w.Add<OptionUI>(*row, "C", "g");
    // Set directly, because Selected() would leave only one of the two. With both on, selecting A
    // has two options to clear.
    b->selected = c->selected = true;  // two selected, as a layout may say
    // The first cleared option's handler empties the row: the others are gone and must not be touched.
    std::vector<std::string> names;  // taken at once: the senders do not outlive the handler
    // Replaces the recording sink of Window, so `seen` stays empty in this test.
    w.manager.SetSink([&](const Notification& n) {
        names.push_back(KindName(n.kind) + std::string(":") + n.sender->name);
        // The row is emptied while a->Selected() is still running, and A is in that row too. After
        // this the pointers a, b and c must not be used.
        if (n.sender->name == "B") row->RemoveAll();
    });
    a->Selected(true);
    // A is selected and reports, B is cleared and reports, its handler empties the row, and the
    // clearing stops there: C sends nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"selectchanged:A", "selectchanged:B"}));
    EXPECT_EQ(row->Count(), 0u);
}

TEST(Option, WithoutManagerOnlyItsOwnState) {
    VerticalLayoutUI root;
    auto* a = static_cast<OptionUI*>(root.Add(std::make_unique<OptionUI>()));
    auto* b = static_cast<OptionUI*>(root.Add(std::make_unique<OptionUI>()));
    a->group = b->group = "g";
    a->selected = true;
    // The root has no manager, so selecting B does not clear A although both are in group "g".
    b->Selected(true);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
}

TEST(Tab, SelectWithAndWithoutEvent) {
    Window w;
    auto* tab = w.Add<TabLayoutUI>(w.root, "TabMain");
    w.Add<VerticalLayoutUI>(*tab, "VertInitView");
    // The second page, index 1; it is selected by pointer further down.
    ControlUI* install = w.Add<VerticalLayoutUI>(*tab, "VertInstallView");
    w.Add<VerticalLayoutUI>(*tab, "VertCompleteView");
    w.manager.ClearNeeds();

    // Without an event the page still changes and a layout is still requested; only the
    // notification is left out.
    EXPECT_TRUE(tab->SelectItem(1, false));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_TRUE(w.seen.empty());
    EXPECT_TRUE(w.manager.NeedsLayout());

    EXPECT_TRUE(tab->SelectItem(2));
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0].kind, NotifyKind::SelectChanged);
    EXPECT_EQ(w.seen[0].sender, tab);
    // wParam carries the new index and lParam the previous one, here from 1 to 2.
    EXPECT_EQ(w.seen[0].wParam, 2u);
    EXPECT_EQ(w.seen[0].lParam, 1);

    // Success means that the page is shown, not that anything changed, so the result is true even
    // without an event.
    EXPECT_TRUE(tab->SelectItem(2));  // already shown: no event
    EXPECT_TRUE(tab->SelectItem(install));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(w.seen.size(), 2u);

    // With three pages the valid indexes are 0 to 2. An index out of range, or a control that is
    // not a page of this tab, returns false and leaves both the selection and the events alone.
    EXPECT_FALSE(tab->SelectItem(3));
    EXPECT_FALSE(tab->SelectItem(-1));
    EXPECT_FALSE(tab->SelectItem(&w.root));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(w.seen.size(), 2u);
}

TEST(Attributes, RoundTripsAndBadValues) {
    struct Case {
        const char* element;
        const char* name;
        const char* value;
        AttrResult result;
        // A plain function pointer is enough because the readers capture nothing. It reads the
        // control back, so a refused value shows up as the unchanged default.
        std::string (*read)(ControlUI&);
        const char* expect;  // the value read back
    };
    // Some numbers are clamped and still count as Set: height 99999 becomes 16384, selectedid -3
    // becomes 0 and a border side of 200 becomes 100. "#FF0000" gets full alpha, 0xFFFF0000, which
    // is 4294901760. "Tag" and "tag" name the same attribute. An attribute of another element,
    // such as selected on a Label, is Unknown rather than BadValue.
    const Case cases[] = {
        {"Label", "text", "安装中", AttrResult::Set, [](ControlUI& c) { return c.GetText(); }, "安装中"},
        {"Label", "userdata", "LicenceChk", AttrResult::Set, [](ControlUI& c) { return c.GetUserData(); },
         "LicenceChk"},
        {"Label", "Tag", "2000", AttrResult::Set, [](ControlUI& c) { return std::to_string(c.GetTag()); }, "2000"},
        {"Label", "tag", "x", AttrResult::BadValue, [](ControlUI& c) { return std::to_string(c.GetTag()); }, "0"},
        {"Label", "width", "216", AttrResult::Set, [](ControlUI& c) { return std::to_string(c.GetFixedWidth()); },
         "216"},
        {"Label", "height", "99999", AttrResult::Set, [](ControlUI& c) { return std::to_string(c.GetFixedHeight()); },
         "16384"},
        {"Label", "visible", "false", AttrResult::Set, [](ControlUI& c) { return std::to_string(c.IsVisible()); }, "0"},
        {"Label", "enabled", "maybe", AttrResult::BadValue, [](ControlUI& c) { return std::to_string(c.IsEnabled()); },
         "1"},
        {"Label", "bkimage", "Image/InstallBk1.png", AttrResult::Set, [](ControlUI& c) { return c.GetBkImage(); },
         "Image/InstallBk1.png"},
        {"Label", "bordercolor", "#FF0000", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.GetBorderColor()); }, "4294901760"},
        {"Label", "bordercolor", "red", AttrResult::BadValue,
         [](ControlUI& c) { return std::to_string(c.GetBorderColor()); }, "0"},
        {"Label", "font", "18", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.As<LabelUI>()->GetFont()); }, "18"},
        {"Option", "selected", "true", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.As<OptionUI>()->IsSelected()); }, "1"},
        {"Progress", "value", "30", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.As<ProgressUI>()->GetValue()); }, "30"},
        {"TabLayout", "selectedid", "-3", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.As<TabLayoutUI>()->GetCurSel()); }, "0"},
        {"Label", "bordersize", "1,1,2,200", AttrResult::Set,
         [](ControlUI& c) {
             // Left, top and right are joined without a separator, so 1, 1, 2 and the clamped 100
             // read "112,100".
             const Edges& e = c.bordersides;
             return std::to_string(e.left) + std::to_string(e.top) + std::to_string(e.right) + "," +
                    std::to_string(e.bottom);
         },
         "112,100"},
        {"Label", "bordersize", "1,2", AttrResult::BadValue,
         [](ControlUI& c) { return std::to_string(c.bordersides.left + c.GetBorderSize()); }, "0"},
        {"Label", "textpadding", "22,0,0,0", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.textpadding.left); }, "22"},
        {"Button", "cursor", "hand", AttrResult::Set,
         [](ControlUI& c) { return std::to_string(c.cursor == Cursor::Hand); }, "1"},
        {"Button", "cursor", "wait", AttrResult::BadValue,
         [](ControlUI& c) { return std::to_string(c.cursor == Cursor::Hand); }, "0"},
        {"Label", "nosuch", "1", AttrResult::Unknown, [](ControlUI& c) { return c.GetText(); }, ""},
        {"Label", "selected", "true", AttrResult::Unknown, [](ControlUI& c) { return c.GetText(); }, ""},
    };
    for (const Case& c : cases) {
        // A new window for each case, so no flag or value carries over from the one before.
        Window w;
        ControlUI* control = w.root.Add(CreateControl(c.element));
        w.manager.ClearNeeds();
        std::string note;
        EXPECT_EQ(control->SetAttribute(c.name, c.value, &note), c.result) << c.element << " " << c.name;
        EXPECT_EQ(c.read(*control), c.expect) << c.element << " " << c.name;
        // An attribute that is set requests a layout whatever it is, even one like userdata that
        // has no effect on sizes. This is coarser than the setters, some of which ask only for a
        // repaint.
        EXPECT_EQ(w.manager.NeedsLayout(), c.result == AttrResult::Set) << c.name;
        if (c.result == AttrResult::BadValue) {
            EXPECT_FALSE(note.empty()) << c.name;  // clamped values leave one too
        }
    }
}

TEST(Operations, InvalidateOnlyOnChange) {
    Window w;
    auto* label = w.Add<LabelUI>(w.root, "LabelInstallValue");
    w.manager.ClearNeeds();
    label->SetText("安装中...  (75％)");
    EXPECT_TRUE(w.manager.NeedsPaint());
    // A new text is drawn within the rectangle the label already has, so no layout is requested.
    EXPECT_FALSE(w.manager.NeedsLayout());
    w.manager.ClearNeeds();
    // The same text again must not cause a repaint; progress labels may be set far more often than
    // their text changes.
    label->SetText("安装中...  (75％)");
    EXPECT_FALSE(w.manager.NeedsPaint());

    label->SetTextColor(0xFF333333);
    label->SetFont(1);
    // Clamped to 100 and not refused, as is the vertical radius of 2000 below, which becomes 1000;
    // the getters show the clamped values.
    label->SetBorderSize(500);
    label->SetBorderRound(4, 2000);
    label->SetEnabled(false);
    label->SetBkImage("Image/Bk.png");
    // The flag was clear before this group of setters, so they raised it together; the test does
    // not tell which one did.
    EXPECT_TRUE(w.manager.NeedsPaint());
    EXPECT_FALSE(w.manager.NeedsLayout());
    EXPECT_EQ(label->GetTextColor(), 0xFF333333u);
    EXPECT_EQ(label->GetBorderSize(), 100);
    EXPECT_EQ(label->borderroundX, 4);
    EXPECT_EQ(label->borderroundY, 1000);

    // Hiding a control frees its space for its siblings, so this setter needs a layout and not
    // just a repaint.
    label->SetVisible(false);
    EXPECT_TRUE(w.manager.NeedsLayout());
    w.manager.ClearNeeds();
    // -5 is clamped to 0 before it is compared with the current width, so the call counts as no
    // change.
    label->SetFixedWidth(-5);
    EXPECT_EQ(label->GetFixedWidth(), 0);  // already 0: no change
    EXPECT_FALSE(w.manager.NeedsLayout());
    label->SetFixedHeight(19);
    EXPECT_TRUE(w.manager.NeedsLayout());

    label->SetTag(1);
    label->SetUserData("x");
    EXPECT_EQ(label->GetTag(), 1);
    EXPECT_EQ(label->GetUserData(), "x");
}

TEST(Operations, FocusAndRemoval) {
    Window w;
    auto* box = w.Add<HorizontalLayoutUI>(w.root, "Row");
    auto* edit = w.Add<RichEditUI>(*box, "EditInstallPath");
    auto* button = w.Add<ButtonUI>(w.root, "BtnInstall");
    EXPECT_FALSE(edit->IsFocused());
    edit->SetFocus();
    EXPECT_TRUE(edit->IsFocused());
    button->SetFocus();
    EXPECT_FALSE(edit->IsFocused());
    // The focus goes back into the box, so that the removal below hits the focused control.
    edit->SetFocus();
    w.manager.ClearNeeds();

    // Destroys the edit control, so `edit` must not be used from here on. The manager has to drop
    // its focus pointer at the same time, or it would refer to a control that is gone.
    box->RemoveAll();  // the focused control goes with its container's children
    EXPECT_EQ(w.manager.Focused(), nullptr);
    EXPECT_EQ(box->Count(), 0u);
    EXPECT_TRUE(w.manager.NeedsLayout());
    w.manager.ClearNeeds();
    // Adding null is refused with a null result and leaves the tree as it was, so no layout is
    // requested.
    EXPECT_EQ(box->Add(nullptr), nullptr);
    EXPECT_FALSE(w.manager.NeedsLayout());
    box->Add(std::make_unique<LabelUI>());
    EXPECT_TRUE(w.manager.NeedsLayout());

    // Only the top of a tree can be attached: the box has a parent, so the call fails and the
    // manager keeps its present root.
    EXPECT_FALSE(w.manager.Attach(box));  // not the top of its tree
    EXPECT_EQ(w.manager.Root(), &w.root);

    LabelUI alone;  // without a manager nothing can take the focus
    // Focus is kept by the manager and not by the control, so without one the call has no effect.
    alone.SetFocus();
    EXPECT_FALSE(alone.IsFocused());
}

}  // namespace
