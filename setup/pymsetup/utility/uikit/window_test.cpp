// The real window in-process: clicks, option toggling, keyboard focus, caption hit tests, DPI, timers, the rich
// edit child and broken skins, driven by window messages.
#include "window.h"

#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "testzip.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pym::uikit;

namespace {

// At 96 DPI the inset puts the first row at y 50 to 80 and the next two directly below it, so BtnA
// covers x 10 to 90, BtnB 100 to 180 (after its padding of 10) and Check x 10 to 90, y 80 to 110.
// The floating row sits in the top right corner, inside the caption strip, with minbtn at x 240 to
// 270. The tests' fixed points and sizes depend on these numbers.
constexpr char kLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" mininfo="300,200" caption="0,0,0,40" roundcorner="4,4">
  <VerticalLayout name="Body" inset="10,50,10,10">
    <HorizontalLayout height="30">
      <Button name="BtnA" width="80" text="A"/>
      <Button name="BtnB" width="80" text="B" padding="10,0,0,0" tooltip="第二个" cursor="hand"/>
      <Button name="BtnOff" width="60" text="off" enabled="false"/>
    </HorizontalLayout>
    <HorizontalLayout name="Checks" height="30">
      <Option name="Check" width="80" text="check"/>
      <Option name="Radio1" width="60" group="g" selected="true"/>
      <Option name="Radio2" width="60" group="g"/>
      <Button name="Hidden" width="20" visible="false"/>
    </HorizontalLayout>
    <RichEdit name="Edit" height="30" text="C:\Program Files" bordersize="1" bordercolor="#FF808080"/>
  </VerticalLayout>
  <HorizontalLayout float="true" pos="240,0,300,24">
    <Button name="minbtn" width="30"/>
    <Button name="BtnClose" width="30"/>
  </HorizontalLayout>
</Window>)";

// A window that logs what the toolkit tells it. Notify records a notification before handing it to
// the base, which runs the tables, so a handler's own entry comes after the notification that
// caused it.
class TestWindow : public WindowImplBase {
public:
    // Entries in order of arrival: "kind:name" from Notify, "timer:name:id" from OnTimer and
    // "handler:name" from the table below.
    std::vector<std::string> seen;
    // Makes the click handler of Check delete the whole row that Check stands in.
    bool removeOnClick = false;

    const wchar_t* GetWindowClassName() const override { return L"UikitTestWindow"; }
    std::wstring GetSkinFile() override { return L"Layout/Layout.xml"; }
    // Reached through the "timer" entry of the base table, so a logged tick also shows that map_
    // falls through to BaseMap().
    void OnTimer(const Notification& n) override {
        seen.push_back("timer:" + n.sender->name + ":" + std::to_string(n.wParam));
    }

    // Sends a press and a release at client points of two controls (their centres).
    void Press(const char* down, const char* up) {
        // Each half moves the pointer to its own control first, so with two different names the
        // pointer leaves the pressed control before the button is released.
        SendMouse(WM_LBUTTONDOWN, down);
        SendMouse(WM_LBUTTONUP, up);
    }
    // The control must exist in the layout: the result of FindControl is used without a test.
    void SendMouse(UINT message, const char* control) {
        // The rectangle is read directly from the control, so a pending layout has to run first or
        // the point would come from old positions.
        EnsureLayout();
        const Rect& r = FindControl(control)->rect;
        // A real mouse moves before it clicks; the move lets the window update its hot control
        // before the button message arrives.
        SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        SendMessage(message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                    MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // Takes client coordinates. WM_NCHITTEST carries screen coordinates, so the point is converted
    // before it is sent.
    LRESULT HitTest(int x, int y) {
        POINT p{x, y};
        ClientToScreen(GetHWND(), &p);
        return SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    }

protected:
    const MessageMap* GetMessageMap() const override { return &map_; }
    void Notify(const Notification& n) override {
        // Ticks are left out here because OnTimer logs them; otherwise each would appear twice. A
        // notification may have no sender, and then its name is empty.
        if (n.kind != NotifyKind::Timer)
            seen.push_back(std::string(KindName(n.kind)) + ":" + (n.sender ? n.sender->name : ""));
        WindowImplBase::Notify(n);
    }

private:
    // The base class is constructed before this member, so BaseMap() already refers to a live
    // table. The handlers capture this, which holds because the window can be neither copied nor
    // moved.
    MessageMap map_{
        {{NotifyKind::Click, "BtnClose", [this](const Notification&) { seen.push_back("handler:BtnClose"); }},
         {NotifyKind::Click, "Check",
          [this](const Notification&) {
              // Destroys Check while its own click is still being handled, so the code that sent
              // the click must not touch the control afterwards.
              if (removeOnClick) FindControl("Checks")->As<ContainerUI>()->RemoveAll();
          }}},
        &BaseMap()};
};

// Each test gets a new fixture and so a new window. The window member outlives TearDown, so it is
// destroyed after Term has dropped the archive; it keeps what it loaded.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_ = test::MakeZip({{"Layout/Layout.xml", kLayout, true}});
        // Must come before Create, which loads the layout from this archive.
        ASSERT_TRUE(SetSkinArchive(skin_.data(), skin_.size(), ""));
        // WS_POPUP alone gives no system frame, so the window rectangle and the client area have
        // the same size and layout numbers can be compared with GetWindowRect.
        ASSERT_NE(window.Create(nullptr, L"", WS_POPUP, 0), nullptr);
        // Fixes the scale whatever monitor the test runs on; the pixel values in the tests hold
        // for 96.
        window.SetDpi(96);
        window.EnsureLayout();
    }
    void TearDown() override { Term(); }
    std::string skin_;
    TestWindow window;
};

TEST_F(WindowTest, ClickIsPressAndReleaseOnOneEnabledControl) {
    window.Press("BtnA", "BtnA");
    window.Press("BtnA", "BtnB");  // released elsewhere: no click
    window.Press("BtnOff", "BtnOff");
    window.Press("Hidden", "BtnB");  // Hidden is not shown: the press lands on its row, nothing
    // Disabled only now, because the presses above need BtnB as an enabled place to release on.
    window.FindControl("BtnB")->SetEnabled(false);
    window.Press("BtnB", "BtnB");
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:BtnA"}));
}

TEST_F(WindowTest, OptionsToggleAfterTheClickAndGroupsStaySingle) {
    auto* check = window.FindControl("Check")->As<OptionUI>();
    auto* radio1 = window.FindControl("Radio1")->As<OptionUI>();
    auto* radio2 = window.FindControl("Radio2")->As<OptionUI>();
    window.Press("Check", "Check");
    EXPECT_TRUE(check->IsSelected());
    window.Press("Check", "Check");
    EXPECT_FALSE(check->IsSelected());
    // Selecting Radio2 also clears Radio1, which was selected in the layout, so one click gives
    // two "selectchanged" entries, the newly selected control first.
    window.Press("Radio2", "Radio2");
    window.Press("Radio2", "Radio2");  // a selected radio stays selected
    EXPECT_TRUE(radio2->IsSelected());
    EXPECT_FALSE(radio1->IsSelected());
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:Check", "selectchanged:Check", "click:Check",
                                                     "selectchanged:Check", "click:Radio2", "selectchanged:Radio2",
                                                     "selectchanged:Radio1", "click:Radio2"}));
}

// The click is notified before the option toggles. Once the handler has deleted the control the
// toggle must not happen, so no "selectchanged:Check" may follow.
TEST_F(WindowTest, AHandlerRemovingTheClickedControlEndsTheClick) {
    window.removeOnClick = true;
    window.Press("Check", "Check");
    EXPECT_EQ(window.FindControl("Check"), nullptr);
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:Check"}));
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(50, 95));  // where the row was
    // The removed control was hot during the click; a pointer left in the hot state would now
    // refer to freed memory.
    EXPECT_EQ(window.HotControl(), nullptr);
}

TEST_F(WindowTest, DerivedTableFirstAndTheBaseMinimises) {
    window.ShowWindow(true, false);
    window.Press("BtnClose", "BtnClose");
    EXPECT_FALSE(IsIconic(window.GetHWND()));
    // map_ has no entry for minbtn, so the click passes on to the base table, which minimises the
    // window.
    window.Press("minbtn", "minbtn");
    EXPECT_TRUE(IsIconic(window.GetHWND()));
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:BtnClose", "handler:BtnClose", "click:minbtn"}));
}

// Eight controls can take the focus; BtnOff is disabled and Hidden is not shown. Nine tabs
// therefore go once round and end on BtnA again.
TEST_F(WindowTest, TabMovesFocusOverShownEnabledControlsAndSpaceClicks) {
    std::vector<std::string> order;
    for (int i = 0; i < 9; ++i) {
        window.SendMessage(WM_KEYDOWN, VK_TAB, 0);
        ControlUI* f = window.Manager().Focused();
        order.push_back(f ? f->name : "");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"BtnA", "BtnB", "Check", "Radio1", "Radio2", "Edit", "minbtn",
                                               "BtnClose", "BtnA"}));
    // The focus is on BtnA after the wrap. Space clicks it, two tabs lead over BtnB to Check, and
    // Return clicks and toggles that.
    window.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    window.SendMessage(WM_KEYDOWN, VK_TAB, 0);
    window.SendMessage(WM_KEYDOWN, VK_TAB, 0);
    window.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:BtnA", "click:Check", "selectchanged:Check"}));
}

// Stops at the first tool tip window by returning FALSE. When there is none, the caller's handle
// stays as it was, so it must start as null.
BOOL CALLBACK FindToolTip(HWND hwnd, LPARAM out) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, TOOLTIPS_CLASSW) != 0) return TRUE;
    *reinterpret_cast<HWND*>(out) = hwnd;
    return FALSE;
}

TEST_F(WindowTest, HoverGivesTheToolTipAndTheHandCursor) {
    HWND tip = nullptr;
    // Sends WM_SETCURSOR as the system does, with the hit code in the low word and the mouse
    // message in the high word. The call is synchronous, so GetCursor sees its result at once.
    const auto setCursor = [this] {
        window.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window.GetHWND()),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    window.SendMouse(WM_MOUSEMOVE, "BtnA");
    EnumThreadWindows(GetCurrentThreadId(), FindToolTip, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(tip, nullptr);  // made when a control with a tool tip text is first hovered
    EXPECT_EQ(setCursor(), LoadCursorW(nullptr, IDC_ARROW));
    window.SendMouse(WM_MOUSEMOVE, "BtnB");
    EnumThreadWindows(GetCurrentThreadId(), FindToolTip, reinterpret_cast<LPARAM>(&tip));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(window.HotControl(), window.FindControl("BtnB"));
    ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    wchar_t text[64] = {};
    TOOLINFOW ti{};
    // This size leaves out the last field of the structure; version 5 of the common controls
    // refuses the full size.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    // The window handle and the id together name the tool, so both must match what the window
    // registered.
    ti.hwnd = window.GetHWND();
    ti.uId = 1;
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, L"第二个");
    EXPECT_EQ(setCursor(), LoadCursorW(nullptr, IDC_HAND));
    window.SendMouse(WM_MOUSEMOVE, "BtnA");
    // BtnA has no tool tip text, so moving back to it must remove the tool and not leave BtnB's
    // text showing.
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(WindowTest, CaptionDragsOutsideControlsOnly) {
    // The caption is a strip 40 high over the full width; at y 10 it also runs behind minbtn,
    // where the control wins.
    EXPECT_EQ(window.HitTest(20, 10), HTCAPTION);
    EXPECT_EQ(window.HitTest(255, 10), HTCLIENT);  // minbtn
    EXPECT_EQ(window.HitTest(20, 45), HTCLIENT);   // below the caption
}

TEST_F(WindowTest, DpiScalesTheWindowAndItsLayout) {
    const struct {
        // 144 is 1.5 times 96, so 300 x 200 becomes 450 x 300 and the inset of 10 becomes 15. At
        // 120 the inset is 12.5, rounded up to 13. 100 snaps to 96 and changes nothing.
        int dpi, width, height, btnLeft;
    } cases[] = {{144, 450, 300, 15}, {120, 375, 250, 13}, {96, 300, 200, 10}, {100, 300, 200, 10}};
    for (const auto& c : cases) {
        // Without a suggested rectangle in lParam the window takes its size from the scaled
        // layout.
        window.SendMessage(WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), 0);
        window.EnsureLayout();
        RECT r{};
        GetWindowRect(window.GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, c.width) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.dpi;
        EXPECT_EQ(window.FindControl("BtnA")->rect.left, c.btnLeft) << c.dpi;
    }
}

TEST_F(WindowTest, DpiChangeTakesTheSystemsSuggestedRectangle) {
    // At 130 the layout snaps to 120 (375 x 250); the system's rectangle for 130 wins, and the layout fills it.
    const struct {
        int dpi;
        RECT suggested;
    } cases[] = {{144, {40, 30, 490, 330}}, {130, {100, 50, 490, 310}}, {96, {0, 0, 300, 200}}};
    for (const auto& c : cases) {
        window.SendMessage(WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&c.suggested));
        window.EnsureLayout();
        RECT r{};
        GetWindowRect(window.GetHWND(), &r);
        EXPECT_TRUE(EqualRect(&r, &c.suggested))
            << c.dpi << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        // Body spans the window's width, so at 130 its right edge must be 390, the suggested
        // width, and not the 375 of the snapped layout.
        EXPECT_EQ(window.FindControl("Body")->rect.right, c.suggested.right - c.suggested.left) << c.dpi;
    }
}

TEST_F(WindowTest, TimersTickOnTheWindowThroughTheMessageLoop) {
    ControlUI* a = window.FindControl("BtnA");
    ControlUI* b = window.FindControl("BtnB");
    // Both controls use the id 7 on purpose: ids belong to the control, so the window must keep
    // the two timers apart.
    ASSERT_TRUE(a->SetTimer(7, 30));
    ASSERT_TRUE(b->SetTimer(7, 30));
    // About 13 periods of 30 ms fit into this time; the test asks for only 3 ticks, to allow for a
    // slow machine and coarse timers.
    const DWORD until = GetTickCount() + 400;
    MSG msg;
    while (GetTickCount() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
    // Stops only BtnA's timer. BtnB's has the same id and must survive, which leaves a count of
    // one.
    ASSERT_TRUE(a->KillTimer(7));
    int ticksA = 0, ticksB = 0;
    for (const std::string& s : window.seen) {
        ticksA += s == "timer:BtnA:7";
        ticksB += s == "timer:BtnB:7";
    }
    EXPECT_GE(ticksA, 3);
    EXPECT_GE(ticksB, 3);
    EXPECT_EQ(window.Manager().Timers().Count(), 1u);
}

TEST_F(WindowTest, RichEditChildFollowsItsControl) {
    auto* edit = window.FindControl("Edit")->As<RichEditUI>();
    HWND child = FindWindowExW(window.GetHWND(), nullptr, L"RICHEDIT50W", nullptr);
    // The fixture never shows the window, and a hidden window may make its native children at
    // once, without waiting for a first frame.
    ASSERT_NE(child, nullptr);
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    EXPECT_STREQ(text, L"C:\\Program Files");
    edit->SetText("D:\\应用");
    window.EnsureLayout();
    UpdateWindow(window.GetHWND());
    GetWindowTextW(child, text, 64);
    EXPECT_STREQ(text, L"D:\\应用");
    // Typing into the child reaches the control.
    SendMessageW(child, EM_SETSEL, -1, -1);
    // Replacing an empty selection inserts at the caret, here after the existing text. The edit's
    // change then has to travel back through the window into the control.
    SendMessageW(child, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\\x"));
    EXPECT_EQ(edit->GetText(), "D:\\应用\\x");
    RECT r{};
    GetWindowRect(child, &r);
    // A null source means screen coordinates; the rectangle is converted as two points, hence the
    // count of 2.
    MapWindowPoints(nullptr, window.GetHWND(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GT(r.left, edit->rect.left);  // inside the border
    EXPECT_LT(r.right, edit->rect.right);
    edit->SetVisible(false);
    window.EnsureLayout();
    EXPECT_FALSE(IsWindowVisible(child));
}

namespace {

// The window's client object as a screen reader gets it (WM_GETOBJECT, then oleacc); null when either fails.
IAccessible* ReaderObject(const TestWindow& window) {
    // Zero means that the window offers no object. Any other answer is a token for
    // ObjectFromLresult, which may be used only once, so each call asks again.
    const LRESULT answer = window.SendMessage(WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    // Static, so the library is loaded on the first call and stays loaded between calls.
    static const pym::UniqueModule oleacc(pym::LoadSystemLibrary(L"oleacc.dll"));
    const auto fromLresult =
        pym::GetProc<HRESULT WINAPI(LRESULT, REFIID, WPARAM, void**)>(oleacc.get(), "ObjectFromLresult");
    IAccessible* object = nullptr;
    if (!answer || !fromLresult || fromLresult(answer, IID_IAccessible, 0, reinterpret_cast<void**>(&object)) != S_OK)
        return nullptr;
    // The caller owns this reference and must release it.
    return object;
}

// Handles what is already queued and returns when the queue is empty, where a GetMessage loop
// would wait.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

TEST_F(WindowTest, ScreenReadersSeeTheControlsAndPressThem) {
    IAccessible* object = ReaderObject(window);
    ASSERT_NE(object, nullptr);
    long count = 0;
    EXPECT_EQ(object->get_accChildCount(&count), S_OK);
    // The eight controls of the tab order plus BtnOff and Hidden.
    EXPECT_EQ(count, 10);  // every control that is no container, the hidden one too
    VARIANT focused{};
    window.SendMessage(WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(object->get_accFocus(&focused), S_OK);
    // VT_I4 gives the focused element as a child id and not as an object of its own.
    EXPECT_EQ(focused.vt, VT_I4);
    VARIANT child{};
    child.vt = VT_I4;
    // Child ids start at 1 in layout order; 0 would mean the window itself.
    child.lVal = 1;  // BtnA
    EXPECT_EQ(object->accDoDefaultAction(child), S_OK);
    EXPECT_TRUE(window.seen.empty());  // posted: the reader does not wait for the click's handler
    PumpMessages();
    EXPECT_EQ(window.seen, (std::vector<std::string>{"click:BtnA"}));
    object->Release();
}

// The click waits in the queue while its control is deleted and another is built at the same
// address. A target recognised by its address alone would click the wrong button.
TEST_F(WindowTest, AScreenReadersClickNeverReachesAControlMadeInPlaceOfTheRemovedOne) {
    IAccessible* object = ReaderObject(window);
    ASSERT_NE(object, nullptr);
    ControlUI* const pressed = window.FindControl("BtnA");
    // Fetched while the button still lives; after RemoveAll its old pointer serves only as an
    // address to compare.
    ContainerUI* const row = pressed->Parent();
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = 1;  // BtnA
    EXPECT_EQ(object->accDoDefaultAction(child), S_OK);
    object->Release();
    // Before the posted click arrives the row is rebuilt, and a new button takes the pressed one's memory.
    row->RemoveAll();
    // Keeps the buttons that landed elsewhere alive, so that the allocator has to offer a
    // different block on each try.
    std::vector<std::unique_ptr<ButtonUI>> others;
    std::unique_ptr<ButtonUI> successor;
    for (int i = 0; i < 1000 && !successor; ++i) {
        auto button = std::make_unique<ButtonUI>();
        // Compared as base pointers, since that is the type of the remembered address.
        if (static_cast<ControlUI*>(button.get()) == pressed)
            successor = std::move(button);
        else
            others.push_back(std::move(button));
    }
    // Without the reused address the rest would pass and prove nothing.
    ASSERT_TRUE(successor) << "no new button took the removed one's place";
    // Gives the button a name, so that a misdirected click would show up as "click:BtnNew".
    successor->SetAttribute("name", "BtnNew");
    successor->SetAttribute("width", "80");
    row->Add(std::move(successor));
    window.EnsureLayout();
    window.seen.clear();
    PumpMessages();
    EXPECT_EQ(window.seen, std::vector<std::string>{});
}

TEST(WindowShadow, RimFadesOutsideAFullyTransparentBody) {
    // The bitmap is the body plus a margin of s on each side, 60 x 50 here.
    const int w = 40, h = 30, s = 10, radius = 6, width = w + 2 * s;
    // Filled with a non-zero pattern, so a pixel that DrawShadowRim fails to write shows up in the
    // checks.
    std::vector<uint32_t> px(static_cast<size_t>(width) * (h + 2 * s), 0xDEADBEEFu);
    DrawShadowRim(px.data(), w, h, s, radius);
    // Takes coordinates relative to the body, from -s up. The body's origin (0, 0) is pixel 10 *
    // 60 + 10 = 610.
    const auto alpha = [&](int x, int y) { return px[static_cast<size_t>(y + s) * width + x + s] >> 24; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x >= radius && x < w - radius) || (y >= radius && y < h - radius)) {
                EXPECT_EQ(alpha(x, y), 0u);
            }
    // The middle of each side, one pixel outside the body. Each is compared with the point 4
    // pixels further out, so (-1, 15) with (-5, 15), and the shade may not grow with distance.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 15}, {w, 15}, {20, -1}, {20, h}}) {
        EXPECT_GT(alpha(x, y), 0u) << x << "," << y;  // darkest next to the body
        EXPECT_GE(alpha(x, y), alpha(x < 0 ? x - 4 : x >= w ? x + 4 : x, y < 0 ? y - 4 : y >= h ? y + 4 : y));
    }
    EXPECT_LT(alpha(-s, 15), alpha(-1, 15));
    EXPECT_GT(alpha(0, 0), 0u);  // the body's cut corner (outside its region) is shaded, lighter than an edge
    EXPECT_LT(alpha(0, 0), alpha(-1, 15));
    // Diagonally off the corner the rounded body is further away than at an edge, so the shade is
    // weaker.
    EXPECT_LT(alpha(-1, -1), alpha(-1, 15));
    for (uint32_t p : px) EXPECT_EQ(p & 0xFFFFFF, 0u);  // premultiplied black
}

TEST(WindowSkin, BrokenSkinsGiveAnEmptyWindowNotACrash) {
    // Text that is not XML, a tag cut off in the middle with a negative width, and well-formed XML
    // with the wrong root.
    const std::string layouts[] = {"not xml at all", "<Window><Button name=\"x\" width=\"-5\"", "<Other/>"};
    for (const std::string& layout : layouts) {
        const std::string zip = test::MakeZip({{"Layout/Layout.xml", layout, false}});
        SetSkinArchive(zip.data(), zip.size(), "");
        TestWindow w;
        ASSERT_NE(w.Create(nullptr, L"", WS_POPUP, 0), nullptr) << layout;
        // In the second layout the button has a name but its tag never ends, so it must not reach
        // the tree.
        EXPECT_EQ(w.FindControl("x"), nullptr);
        EXPECT_TRUE(w.RenderFrame());
        Term();
    }
    // Starts with the signature of a zip entry but holds no archive behind it.
    EXPECT_FALSE(SetSkinArchive("PK\3\4garbage", 11, ""));
    EXPECT_FALSE(SetSkinArchive("x", 1, "secret"));
    // Term has run and both archives were refused, so this window has no skin at all and must
    // still open and paint.
    TestWindow w;
    ASSERT_NE(w.Create(nullptr, L"", WS_POPUP, 0), nullptr);
    EXPECT_TRUE(w.RenderFrame());
}

}  // namespace
