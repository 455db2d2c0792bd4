// Per-control timers: one system id per (control, id), kill by id, kill on removal, ticks as notifications.
#include "controls.h"
#include "manager.h"
#include "testclock.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pym::uikit;
using pym::uikit::test::FakeClock;

namespace {

// The progress view's two timers and the bar's one, the bar's sharing an id with the view's.
struct ProgressTimers : ::testing::Test {
    // Declared before the map so that it is destroyed after it: the map's destructor still stops
    // timers through this clock.
    FakeClock clock;
    TimerMap timers{clock};
    ProgressUI bar;
    VerticalLayoutUI view;
    uintptr_t barId = 0, viewId = 0;
    void SetUp() override {
        // Ids as the controls see them. The bar and the view both use 1990, which tells apart a
        // map keyed by id alone from one keyed by the pair.
        ASSERT_TRUE(timers.Set(&bar, 1990, 150));
        ASSERT_TRUE(timers.Set(&view, 1990, 2000));
        ASSERT_TRUE(timers.Set(&view, 1989, 2000));
        barId = timers.SystemId(&bar, 1990);
        viewId = timers.SystemId(&view, 1990);
    }
};

TEST_F(ProgressTimers, SameIdOnTwoControlsIsTwoTimers) {
    EXPECT_NE(barId, viewId);
    EXPECT_NE(viewId, timers.SystemId(&view, 1989));
    // The bar's 1990 and the view's 1990 and 1989.
    EXPECT_EQ(clock.running.size(), 3u);
    EXPECT_EQ(clock.running[barId], 150u);
    EXPECT_EQ(clock.running[viewId], 2000u);

    // Setting again restarts under the same system id with the new period.
    ASSERT_TRUE(timers.Set(&bar, 1990, 300));
    EXPECT_EQ(timers.SystemId(&bar, 1990), barId);
    EXPECT_EQ(clock.running[barId], 300u);
    // Restarting must replace the entry and not add a fourth.
    EXPECT_EQ(timers.Count(), 3u);
}

TEST_F(ProgressTimers, KillByIdAndTickMapping) {
    Notification n;
    ASSERT_TRUE(timers.Tick(viewId, n));
    EXPECT_EQ(n.kind, NotifyKind::Timer);
    EXPECT_EQ(n.sender, &view);
    EXPECT_EQ(n.wParam, 1990u);
    // 12345 lies above kFirstSystemId, so it is refused for being unknown and not for being in the
    // reserved range.
    EXPECT_FALSE(timers.Tick(12345, n));

    // The view does have a 1989, so this also shows that the lookup takes the control into
    // account.
    EXPECT_FALSE(timers.Kill(&bar, 1989));  // no such timer on that control
    EXPECT_TRUE(timers.Kill(&bar, 1990));
    EXPECT_FALSE(timers.Kill(&bar, 1990));
    EXPECT_EQ(clock.running.count(barId), 0u);
    EXPECT_EQ(clock.running.count(viewId), 1u);
    // A tick that arrives after the kill must find no timer.
    EXPECT_FALSE(timers.Tick(barId, n));
    EXPECT_EQ(timers.SystemId(&bar, 1990), 0u);
}

TEST(TimerMap, RefusedByTheClockOrWithoutControl) {
    FakeClock clock;
    TimerMap timers(clock);
    LabelUI label;
    // The clock would still accept at this point, so the refusal comes from the null control
    // alone.
    EXPECT_FALSE(timers.Set(nullptr, 1, 10));
    clock.refuse = true;
    EXPECT_FALSE(timers.Set(&label, 1, 10));
    // A failed first start must leave no entry behind.
    EXPECT_EQ(timers.Count(), 0u);
}

TEST(TimerMap, EndsEveryTimerWhenDestroyed) {
    FakeClock clock;
    LabelUI a, b;
    {
        // The inner scope ends the map before the clock, so the clock can be examined after the
        // map's destructor has run.
        TimerMap timers(clock);
        timers.Set(&a, 1, 10);
        timers.Set(&b, 1, 10);
        EXPECT_EQ(clock.running.size(), 2u);
    }
    EXPECT_TRUE(clock.running.empty());
}

TEST(TimerMap, ControlTimersThroughTheManager) {
    FakeClock clock;
    UiManager manager(clock);
    VerticalLayoutUI root;
    auto* view = static_cast<ContainerUI*>(root.Add(std::make_unique<VerticalLayoutUI>()));
    ControlUI* bar = view->Add(std::make_unique<ProgressUI>());
    ControlUI* other = root.Add(std::make_unique<LabelUI>());
    // A control reaches the timers through its manager, so it cannot set one before the tree is
    // attached.
    EXPECT_FALSE(bar->SetTimer(1990, 150));  // no manager yet
    manager.Attach(&root);
    std::vector<Notification> seen;
    manager.SetSink([&](const Notification& n) { seen.push_back(n); });

    ASSERT_TRUE(bar->SetTimer(1990, 150));
    ASSERT_TRUE(view->SetTimer(1989, 2000));
    ASSERT_TRUE(other->SetTimer(1990, 150));
    EXPECT_TRUE(manager.OnTimerTick(manager.Timers().SystemId(bar, 1990)));
    // 1 is below kFirstSystemId and is never handed out. The sink must not be called for it, which
    // the single entry in seen confirms.
    EXPECT_FALSE(manager.OnTimerTick(1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sender, bar);
    EXPECT_EQ(seen[0].wParam, 1990u);

    EXPECT_TRUE(other->KillTimer(1990));
    EXPECT_FALSE(other->KillTimer(1990));

    // Removing a control ends its timers and those below it; the others keep running.
    ASSERT_TRUE(bar->SetTimer(7, 10));
    // Killed above, so it is set anew. Four timers now run: the bar's 1990 and 7, the view's 1989
    // and the label's 1990.
    ASSERT_TRUE(other->SetTimer(1990, 150));
    // Takes the bar and its two timers away. The view itself stays in the tree, so its 1989 and
    // the label's 1990 remain.
    view->RemoveAll();
    EXPECT_EQ(manager.Timers().Count(), 2u);
    EXPECT_EQ(manager.Timers().SystemId(bar, 7), 0u);
    EXPECT_NE(manager.Timers().SystemId(view, 1989), 0u);
    // Now the view and the label go, and with them the last two timers.
    root.RemoveAll();
    EXPECT_EQ(manager.Timers().Count(), 0u);
    EXPECT_TRUE(clock.running.empty());
}

TEST(TimerMap, DestroyingTheRootEndsItsTimers) {
    FakeClock clock;
    UiManager manager(clock);
    {
        // Declared inside the scope so that the root dies before its manager, which must then
        // forget it and stop its timer.
        VerticalLayoutUI root;
        ASSERT_TRUE(manager.Attach(&root));
        ASSERT_TRUE(root.SetTimer(1, 10));
    }
    EXPECT_EQ(manager.Root(), nullptr);
    EXPECT_TRUE(clock.running.empty());
}

}  // namespace
