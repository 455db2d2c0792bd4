// The client area's IAccessible over a laid-out tree: children, names, roles, states, geometry, actions, misuse.
#include "accessible.h"

#include "dllsearch.h"
#include "handles.h"
#include "layout.h"
#include "skin.h"
#include "textconv.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pym::uikit;

namespace {

// The fixed heights 24, 20, 20, 20, 24 and 30 put Logo's top at 138; it takes the rest of the page
// down to 190, where the bottom inset of 10 begins. The floating Caption covers x 240 to 300,
// shared by its two buttons at 30 each. The coordinates and ids in the tests below rest on these
// numbers.
const char* kLayout = R"(<Window size="300,200">
  <TabLayout name="Tab" selectedid="0">
    <VerticalLayout name="Page0" inset="0,0,0,10">
      <Label name="Title" height="24" text="欢迎安装"/>
      <Option name="CheckLicence" height="20" text="我已阅读并同意" selected="true"/>
      <Button name="LinkLicence" height="20" text="用户协议" cursor="hand"/>
      <Option name="RadioA" height="20" text="A" group="g" selected="true"/>
      <RichEdit name="EditPath" height="24" text="C:\Program Files"/>
      <HorizontalLayout name="Row" height="30" enabled="false">
        <Button name="BtnInstall" text="快速安装"/>
      </HorizontalLayout>
      <Control name="Logo"/>
    </VerticalLayout>
    <VerticalLayout name="Page1">
      <Progress name="ProgressInstall" height="6" value="42"/>
      <Button name="BtnDone" text="完成"/>
    </VerticalLayout>
  </TabLayout>
  <HorizontalLayout name="Caption" float="true" pos="240,0,300,24">
    <Button name="minbtn" tooltip="最小化"/>
    <Button name="BtnClose" tooltip="关闭"/>
  </HorizontalLayout>
</Window>)";

// Child ids of kLayout's controls that are no containers, in document order.
enum : LONG {
    // Ids start at 1 because CHILDID_SELF is 0. A control added to or moved within kLayout must be
    // added or moved here too, and in the name table of the first test.
    kTitle = 1,
    kLicence,
    kLink,
    kRadio,
    kPath,
    kInstall,
    kLogo,
    kProgress,
    kDone,
    kMin,
    kClose,
    // The last id doubles as the number of children, here 11.
    kCount = kClose
};

// Stands in for the window: it answers from plain fields that a test sets, and a default action is
// only recorded by name, so no control changes its state through it.
struct FakeHost : AccessibleHost {
    Skin skin;
    // Kept apart from skin.root, which owns the tree, so a test can point the object at another
    // tree or at none while the parsed one lives on.
    ControlUI* root = nullptr;
    HWND window = nullptr;
    ControlUI* focused = nullptr;
    std::vector<std::string> clicks;
    HWND Window() const override { return window; }
    ControlUI* Root() const override { return root; }
    ControlUI* FocusedControl() const override { return focused; }
    void DoDefaultAction(ControlUI& control) override { clicks.push_back(control.name); }
    // Searches the parsed tree, not `root`, and dereferences the result at once, so the name must
    // be in that tree at the time of the call.
    ControlUI& Find(const char* name) const { return *skin.root->FindControl(name); }
};

// A host over kLayout laid out at 96 DPI, and the object for it (the window's one reference).
struct Fixture {
    // The object keeps using the host, so the host has to live until the reference is given up;
    // the destructor body releases it before this member is destroyed.
    FakeHost host;
    WindowAccessible* object = nullptr;
    IAccessible* acc = nullptr;
    // Uses EXPECT because gtest's fatal assertions cannot be used in a constructor. The layout
    // pass must come before the tests read any rectangles.
    Fixture() {
        std::string error;
        EXPECT_TRUE(ParseLayout(kLayout, host.skin, error)) << error;
        LayoutSkin(host.skin, 96);
        host.root = host.skin.root.get();
        object = CreateWindowAccessible(host);
        acc = AsIAccessible(object);
    }
    // `object` and `acc` stand for one object with one reference, as AsIAccessible adds none, so a
    // single Release settles both.
    ~Fixture() { acc->Release(); }
    // No manager is attached to this tree, so a test that changes it or switches pages runs the
    // layout itself.
    void Relayout() { LayoutSkin(host.skin, 96); }
};

// A VT_I4 variant owns no memory, so it can be copied freely and needs no VariantClear.
VARIANT Child(LONG id) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

// A BSTR out value, freed here.
struct Text {
    HRESULT hr;
    std::wstring text;
    // Tells a null BSTR from an empty one, which `text` alone cannot: both give an empty string.
    bool null;
};
// Takes ownership of the BSTR. The text is copied by its stored length before the string is freed;
// SysFreeString accepts null.
Text TakeText(HRESULT hr, BSTR b) {
    Text t{hr, b ? std::wstring(b, SysStringLen(b)) : std::wstring(), b == nullptr};
    SysFreeString(b);
    return t;
}

Text Name(IAccessible* acc, LONG id) {
    BSTR b = nullptr;
    // The call stands in its own statement because `b` is passed on by value: within one argument
    // list it could be read before the method had filled it.
    const HRESULT hr = acc->get_accName(Child(id), &b);
    return TakeText(hr, b);
}

Text Value(IAccessible* acc, LONG id) {
    BSTR b = nullptr;
    const HRESULT hr = acc->get_accValue(Child(id), &b);
    return TakeText(hr, b);
}

Text Action(IAccessible* acc, LONG id) {
    BSTR b = nullptr;
    const HRESULT hr = acc->get_accDefaultAction(Child(id), &b);
    return TakeText(hr, b);
}

// `v` is handed over without a value, so the type check counts on the method having filled it. A
// failed check does not stop the helper; it still returns whatever the variant holds.
LONG Role(IAccessible* acc, LONG id) {
    VARIANT v;
    EXPECT_EQ(acc->get_accRole(Child(id), &v), S_OK) << id;
    EXPECT_EQ(V_VT(&v), VT_I4);
    return V_I4(&v);
}

LONG State(IAccessible* acc, LONG id) {
    VARIANT v;
    EXPECT_EQ(acc->get_accState(Child(id), &v), S_OK) << id;
    EXPECT_EQ(V_VT(&v), VT_I4);
    return V_I4(&v);
}

long Count(IAccessible* acc) {
    // Starts at -1 so that a method that writes nothing is not mistaken for one that reports no
    // children.
    long n = -1;
    EXPECT_EQ(acc->get_accChildCount(&n), S_OK);
    return n;
}

// Turns the answer's position and size into edges, so it compares directly with a control's rect:
// x 100, y 50, width 300, height 24 becomes {100, 50, 400, 74}. An answer of four zeros becomes an
// empty Rect.
Rect Location(IAccessible* acc, LONG id) {
    long x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(acc->accLocation(&x, &y, &w, &h, Child(id)), S_OK) << id;
    return {x, y, x + w, y + h};
}

// A VARIANT answer: S_OK with a child id, or S_FALSE with VT_EMPTY (id -1).
LONG IdOf(HRESULT hr, const VARIANT& v) {
    // Real ids are 0 or more, so -1 for "no element" and -2 for a wrong type cannot be confused
    // with one. Both halves must hold: S_FALSE with a filled variant falls through and fails the
    // checks below.
    if (hr == S_FALSE && V_VT(&v) == VT_EMPTY) return -1;
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(V_VT(&v), VT_I4);
    return V_VT(&v) == VT_I4 ? V_I4(&v) : -2;
}

// The point is in screen coordinates. Over a container only, the answer is CHILDID_SELF (0);
// outside the client area it is -1.
LONG HitTest(IAccessible* acc, long x, long y) {
    VARIANT v;
    const HRESULT hr = acc->accHitTest(x, y, &v);
    return IdOf(hr, v);
}

LONG Navigate(IAccessible* acc, long direction, LONG from) {
    VARIANT v;
    const HRESULT hr = acc->accNavigate(direction, Child(from), &v);
    return IdOf(hr, v);
}

LONG Focus(IAccessible* acc) {
    VARIANT v;
    const HRESULT hr = acc->get_accFocus(&v);
    return IdOf(hr, v);
}

TEST(Accessible, ChildrenFollowTheCurrentTree) {
    Fixture f;
    EXPECT_EQ(Count(f.acc), kCount);
    const char* order[] = {"Title", "CheckLicence",    "LinkLicence", "RadioA", "EditPath", "BtnInstall",
                           "Logo",  "ProgressInstall", "BtnDone",     "minbtn", "BtnClose"};
    // Ids count from 1 and the array from 0, hence id - 1.
    for (LONG id = 1; id <= kCount; ++id) {
        const ControlUI& c = f.host.Find(order[id - 1]);
        // A control's name is its text, or its tooltip when it has none. Logo and ProgressInstall
        // have neither, so the expected string is empty for them.
        const std::string expected = c.text.empty() ? c.tooltip : c.text;
        EXPECT_EQ(pym::WideToUtf8(Name(f.acc, id).text), expected) << id;
    }
    // The caption buttons go, a new one comes: counted again, in the tree's order.
    auto* caption = f.host.Find("Caption").As<ContainerUI>();
    caption->RemoveAll();
    // Two buttons fewer leaves 9 children, and the old id 11 is now out of range. No layout pass
    // is needed for the count to change.
    EXPECT_EQ(Count(f.acc), kCount - 2);
    EXPECT_EQ(Name(f.acc, kClose).hr, E_INVALIDARG);
    auto added = std::make_unique<ButtonUI>();
    added->tooltip = "帮助";
    caption->Add(std::move(added));
    f.Relayout();
    EXPECT_EQ(Count(f.acc), kCount - 1);
    // The tenth child is the new button, so the id that meant minbtn now names another control:
    // ids are positions in the current tree, not lasting handles.
    EXPECT_EQ(Name(f.acc, kMin).text, L"帮助");
    // A tree of one control that is no container is that one child; no tree, no children.
    LabelUI single;
    single.text = "x";
    // The label is not owned by the skin. `root` is set to null again below, before `single` goes
    // out of scope ahead of the fixture.
    f.host.root = &single;
    EXPECT_EQ(Count(f.acc), 1);
    EXPECT_EQ(Name(f.acc, 1).text, L"x");
    f.host.root = nullptr;
    EXPECT_EQ(Count(f.acc), 0);
    EXPECT_EQ(Name(f.acc, 1).hr, E_INVALIDARG);
}

TEST(Accessible, NamesRolesAndValues) {
    Fixture f;
    struct Case {
        LONG id;
        const wchar_t* name;  // null: none (S_FALSE)
        LONG role;
        const wchar_t* value;  // null: no value (DISP_E_MEMBERNOTFOUND)
    } cases[] = {
        {CHILDID_SELF, nullptr, ROLE_SYSTEM_CLIENT, nullptr},
        {kTitle, L"欢迎安装", ROLE_SYSTEM_STATICTEXT, nullptr},
        {kLicence, L"我已阅读并同意", ROLE_SYSTEM_CHECKBUTTON, nullptr},
        {kLink, L"用户协议", ROLE_SYSTEM_LINK, nullptr},
        {kRadio, L"A", ROLE_SYSTEM_RADIOBUTTON, nullptr},
        {kPath, L"C:\\Program Files", ROLE_SYSTEM_TEXT, L"C:\\Program Files"},
        {kInstall, L"快速安装", ROLE_SYSTEM_PUSHBUTTON, nullptr},
        {kLogo, nullptr, ROLE_SYSTEM_GRAPHIC, nullptr},
        {kProgress, nullptr, ROLE_SYSTEM_PROGRESSBAR, L"42"},
        {kMin, L"最小化", ROLE_SYSTEM_PUSHBUTTON, nullptr},  // no text: the tooltip
    };
    // A missing name must come back as S_FALSE with a null string, not as an empty one, while a
    // missing value is an error code. The edit control has both, with the same text.
    for (const Case& c : cases) {
        const Text name = Name(f.acc, c.id);
        EXPECT_EQ(name.hr, c.name ? S_OK : S_FALSE) << c.id;
        EXPECT_EQ(name.null, !c.name) << c.id;
        if (c.name) {
            EXPECT_EQ(name.text, c.name) << c.id;
        }
        EXPECT_EQ(Role(f.acc, c.id), c.role) << c.id;
        const Text value = Value(f.acc, c.id);
        EXPECT_EQ(value.hr, c.value ? S_OK : DISP_E_MEMBERNOTFOUND) << c.id;
        if (c.value) {
            EXPECT_EQ(value.text, c.value) << c.id;
        }
    }
    // The bar's value is whole percent of its range.
    auto* bar = f.host.Find("ProgressInstall").As<ProgressUI>();
    struct Percent {
        int min, max, value;
        const wchar_t* text;
    } percents[] = {
        {10, 30, 20, L"50"}, {0, 3, 2, L"66"}, {0, 100, 100, L"100"}, {-50, 50, -50, L"0"}, {5, 5, 5, L"0"}};
    // The result is (value - min) * 100 / (max - min), rounded down: 10 of 20 gives 50, and 2 of 3
    // gives 66. The row 5..5 has an empty range, which must yield 0 and not a division by zero.
    for (const Percent& p : percents) {
        // The fields are written directly, so the setters' own range checks and clamping do not
        // interfere when one row follows another.
        bar->minValue = p.min;
        bar->maxValue = p.max;
        bar->value = p.value;
        EXPECT_EQ(Value(f.acc, kProgress).text, p.text) << p.min << ".." << p.max << " " << p.value;
    }
}

TEST(Accessible, States) {
    Fixture f;
    // Any control of the tree can be named as focused here; the object reports FOCUSED for the one
    // the host points to.
    f.host.focused = &f.host.Find("EditPath");
    constexpr LONG kFocusable = STATE_SYSTEM_FOCUSABLE;
    struct Case {
        LONG id;
        LONG state;
    } cases[] = {
        {kTitle, 0},
        {kLicence, kFocusable | STATE_SYSTEM_CHECKED},
        {kLink, kFocusable},
        {kRadio, kFocusable | STATE_SYSTEM_CHECKED},
        {kPath, kFocusable | STATE_SYSTEM_FOCUSED},
        {kInstall, kFocusable | STATE_SYSTEM_UNAVAILABLE},  // its row is disabled
        {kLogo, 0},
        {kProgress, STATE_SYSTEM_INVISIBLE},  // on the page the tab does not show
        {kDone, kFocusable | STATE_SYSTEM_INVISIBLE},
        {kMin, kFocusable},
    };
    // The states are compared whole, so an extra flag fails as well as a missing one.
    for (const Case& c : cases) EXPECT_EQ(State(f.acc, c.id), c.state) << c.id;
    EXPECT_EQ(State(f.acc, CHILDID_SELF), kFocusable);

    // The other page shown, the option cleared, the button itself disabled, the focus gone.
    f.host.Find("Tab").As<TabLayoutUI>()->SelectItem(1, false);
    // The page switch only marks what is to be shown; the pass brings the rectangles in line with
    // it.
    f.Relayout();
    // Cleared without an event. CHECKED must vanish while the control is hidden, so its state is
    // FOCUSABLE and INVISIBLE only.
    f.host.Find("CheckLicence").As<OptionUI>()->Selected(false, false);
    // Here the button itself is disabled, whereas BtnInstall above was unavailable through its
    // parent row; both must give the same flag.
    f.host.Find("minbtn").SetEnabled(false);
    f.host.focused = nullptr;
    struct Case after[] = {
        {kTitle, STATE_SYSTEM_INVISIBLE},
        {kLicence, kFocusable | STATE_SYSTEM_INVISIBLE},
        {kPath, kFocusable | STATE_SYSTEM_INVISIBLE},
        {kProgress, 0},
        {kDone, kFocusable},
        {kMin, kFocusable | STATE_SYSTEM_UNAVAILABLE},
    };
    for (const Case& c : after) EXPECT_EQ(State(f.acc, c.id), c.state) << c.id;
}

TEST(Accessible, LocationAndHitTestWithoutWindow) {
    Fixture f;
    // Without a window client and screen coordinates are the same.
    struct Control {
        LONG id;
        const char* name;
    } controls[] = {{kTitle, "Title"}, {kLicence, "CheckLicence"}, {kPath, "EditPath"}, {kInstall, "BtnInstall"},
                    {kLogo, "Logo"},   {kMin, "minbtn"},           {kClose, "BtnClose"}};
    // Compares with the rectangles that the layout computed, so this loop holds for any sizes in
    // kLayout; the next line pins one of them to numbers.
    for (const Control& c : controls) EXPECT_EQ(Location(f.acc, c.id), f.host.Find(c.name).rect) << c.name;
    EXPECT_EQ(Location(f.acc, kTitle), (Rect{0, 0, 300, 24}));
    // A control on the hidden page must answer S_OK with an empty rectangle, not with an error or
    // a place where it cannot be seen.
    EXPECT_EQ(Location(f.acc, kProgress), Rect{});  // not shown: nowhere
    EXPECT_EQ(Location(f.acc, CHILDID_SELF), (Rect{0, 0, 300, 200}));

    struct Case {
        long x, y;
        LONG id;
    } cases
        [] =
            {
                {10, 10, kTitle},  {0, 0, kTitle},
                {250, 10, kMin},  // the floating caption buttons are drawn over the title
                {299, 23, kClose}, {10, 30, kLicence},
                {10, 100, kPath},  {10, 120, kInstall},      // disabled, but there
                {10, 150, kLogo},  {10, 195, CHILDID_SELF},  // the page's inset: only containers
                {300, 10, -1},                               // outside the client area
                {-1, 10, -1},
            };
    // Left and top edges belong to a control, right and bottom edges do not: (299, 23) is still
    // BtnClose, whose rect ends at 300 and 24, while x = 300 is outside the client area. At y =
    // 195 the point lies below Logo's end at 190, so no child is hit.
    for (const Case& c : cases) EXPECT_EQ(HitTest(f.acc, c.x, c.y), c.id) << c.x << "," << c.y;
}

TEST(Accessible, DefaultActionReachesTheHostOnlyForShownEnabledControls) {
    Fixture f;
    struct Case {
        LONG id;
        const wchar_t* action;  // null: none
        HRESULT result;
    } cases[] = {
        {kLicence, L"Uncheck", S_OK},
        {kRadio, L"Check", S_OK},  // a click on a selected radio button keeps it selected
        {kLink, L"Press", S_OK},
        {kMin, L"Press", S_OK},
        {kInstall, L"Press", E_FAIL},  // below a disabled row
        {kDone, L"Press", E_FAIL},     // on the hidden page
        {kTitle, nullptr, DISP_E_MEMBERNOTFOUND},
        {kPath, nullptr, DISP_E_MEMBERNOTFOUND},
        {kProgress, nullptr, DISP_E_MEMBERNOTFOUND},
        {CHILDID_SELF, nullptr, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : cases) {
        const Text action = Action(f.acc, c.id);
        // The action's name is given even where performing it fails: BtnInstall reports "Press"
        // although its row is disabled. Only controls with no action at all answer S_FALSE.
        EXPECT_EQ(action.hr, c.action ? S_OK : S_FALSE) << c.id;
        if (c.action) {
            EXPECT_EQ(action.text, c.action) << c.id;
        }
        EXPECT_EQ(f.acc->accDoDefaultAction(Child(c.id)), c.result) << c.id;
    }
    // The four S_OK rows appear in the order of the table, once each. BtnInstall and BtnDone are
    // missing, so a refused action does not get as far as the host.
    EXPECT_EQ(f.host.clicks, (std::vector<std::string>{"CheckLicence", "RadioA", "LinkLicence", "minbtn"}));
    // The recorded click did not toggle the box, so the state is changed by hand. The word then
    // follows it from "Uncheck" to "Check".
    f.host.Find("CheckLicence").As<OptionUI>()->selected = false;
    EXPECT_EQ(Action(f.acc, kLicence).text, L"Check");
}

TEST(Accessible, NavigationFocusAndTheRest) {
    Fixture f;
    struct Case {
        long direction;
        LONG from, to;
    } cases[] = {
        {NAVDIR_FIRSTCHILD, CHILDID_SELF, 1},
        {NAVDIR_LASTCHILD, CHILDID_SELF, kCount},
        {NAVDIR_NEXT, 1, 2},
        {NAVDIR_NEXT, kCount - 1, kCount},
        {NAVDIR_NEXT, kCount, -1},
        {NAVDIR_PREVIOUS, 2, 1},
        {NAVDIR_PREVIOUS, 1, -1},
        {NAVDIR_NEXT, CHILDID_SELF, -1},
        {NAVDIR_FIRSTCHILD, 3, -1},
        {NAVDIR_LASTCHILD, 3, -1},
    };
    // Moving past either end gives no element and does not wrap round. Child 3 has no first or
    // last child because the children are simple elements, and the client has no next sibling.
    for (const Case& c : cases) EXPECT_EQ(Navigate(f.acc, c.direction, c.from), c.to) << c.direction << " " << c.from;

    EXPECT_EQ(Focus(f.acc), -1);  // nothing focused, no window
    f.host.focused = &f.host.Find("EditPath");
    EXPECT_EQ(Focus(f.acc), kPath);
    f.host.focused = &f.host.Find("Row");  // a container: the client itself
    EXPECT_EQ(Focus(f.acc), CHILDID_SELF);

    // A non-null start value shows that the method clears the pointer itself. The address 1 is
    // only compared, not dereferenced.
    IDispatch* child = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(f.acc->get_accChild(Child(kTitle), &child), S_FALSE);  // a simple element
    EXPECT_EQ(child, nullptr);
    IDispatch* parent = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(f.acc->get_accParent(&parent), S_FALSE);  // no window
    EXPECT_EQ(parent, nullptr);
    using TextGetter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR*);
    for (TextGetter get :
         {&IAccessible::get_accKeyboardShortcut, &IAccessible::get_accHelp, &IAccessible::get_accDescription}) {
        // As above, a junk pointer must be replaced by null even when there is no text to return;
        // a caller that frees the string afterwards depends on it.
        BSTR b = reinterpret_cast<BSTR>(1);
        EXPECT_EQ((f.acc->*get)(Child(kLink), &b), S_FALSE);
        EXPECT_EQ(b, nullptr);
    }
    // Any non-zero start value will do: the 0 read back must have been written by the call.
    UINT infos = 7;
    EXPECT_EQ(f.acc->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);
}

// Out values for EveryMethod.
struct Outs {
    // Nothing in here is freed: the tests using it expect the calls they make to fail, so no
    // string or object is handed out.
    BSTR text = nullptr;
    VARIANT variant{};
    // Four slots because accLocation writes x, y, width and height; methods with one number use
    // the first.
    long numbers[4] = {};
    IDispatch* object = nullptr;
};

using Calls = std::vector<std::pair<std::string, std::function<HRESULT()>>>;

// Every IAccessible method once, over one child id, with the out pointers of `outs`; with null ones, only the
// methods that have out pointers.
Calls EveryMethod(IAccessible* acc, VARIANT id, Outs* outs) {
    BSTR* b = outs ? &outs->text : nullptr;
    VARIANT* v = outs ? &outs->variant : nullptr;
    long* n = outs ? outs->numbers : nullptr;
    IDispatch** d = outs ? &outs->object : nullptr;
    // The lambdas copy the id and the pointers, so `outs` and the object must outlive the list.
    // With no outs, accLocation's pointers are kept null by the conditionals instead of becoming
    // null plus an offset.
    Calls calls = {
        {"get_accChild", [=] { return acc->get_accChild(id, d); }},
        {"get_accName", [=] { return acc->get_accName(id, b); }},
        {"get_accValue", [=] { return acc->get_accValue(id, b); }},
        {"get_accDescription", [=] { return acc->get_accDescription(id, b); }},
        {"get_accRole", [=] { return acc->get_accRole(id, v); }},
        {"get_accState", [=] { return acc->get_accState(id, v); }},
        {"get_accHelp", [=] { return acc->get_accHelp(id, b); }},
        {"get_accHelpTopic", [=] { return acc->get_accHelpTopic(b, id, n); }},
        {"get_accKeyboardShortcut", [=] { return acc->get_accKeyboardShortcut(id, b); }},
        {"get_accDefaultAction", [=] { return acc->get_accDefaultAction(id, b); }},
        {"accLocation", [=] { return acc->accLocation(n, n ? n + 1 : n, n ? n + 2 : n, n ? n + 3 : n, id); }},
        {"accNavigate", [=] { return acc->accNavigate(NAVDIR_NEXT, id, v); }},
        {"get_accChildCount", [=] { return acc->get_accChildCount(n); }},
        {"get_accParent", [=] { return acc->get_accParent(d); }},
        {"get_accFocus", [=] { return acc->get_accFocus(v); }},
        {"get_accSelection", [=] { return acc->get_accSelection(v); }},
        {"accHitTest", [=] { return acc->accHitTest(1, 1, v); }},
    };
    // The methods below have no out pointer to be refused for. With a valid id they would answer
    // something else: the default action of a label, for one, is DISP_E_MEMBERNOTFOUND.
    if (!outs) return calls;
    calls.emplace_back("accDoDefaultAction", [=] { return acc->accDoDefaultAction(id); });
    calls.emplace_back("accSelect", [=] { return acc->accSelect(SELFLAG_TAKEFOCUS, id); });
    calls.emplace_back("put_accName", [=] { return acc->put_accName(id, nullptr); });
    calls.emplace_back("put_accValue", [=] { return acc->put_accValue(id, nullptr); });
    return calls;
}

// Methods that take no child id; bad ids do not concern them.
bool TakesNoChild(const std::string& name) {
    // accHitTest belongs here because it takes a point and only returns an id.
    return name == "get_accChildCount" || name == "get_accParent" || name == "get_accFocus" ||
           name == "get_accSelection" || name == "accHitTest";
}

TEST(Accessible, BadArgumentsAreRefused) {
    Fixture f;
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    // Null is enough, as the variant is to be refused for its type before its content matters.
    V_BSTR(&text) = nullptr;
    VARIANT empty;
    VariantInit(&empty);
    Outs outs;
    // kCount + 1 is the first id past the end. 0 is left out because it is CHILDID_SELF, a valid
    // id.
    for (VARIANT id : {Child(kCount + 1), Child(-1), Child(-5), text, empty}) {
        for (const auto& [name, call] : EveryMethod(f.acc, id, &outs)) {
            if (TakesNoChild(name)) continue;
            EXPECT_EQ(call(), E_INVALIDARG) << name << " vt " << V_VT(&id);
        }
    }
    // The id is valid here, so the refusal can only come from the null out pointers. The methods
    // without a child id take part too.
    for (const auto& [name, call] : EveryMethod(f.acc, Child(kTitle), nullptr)) EXPECT_EQ(call(), E_INVALIDARG) << name;
    // An unknown direction is refused with and without a place for the answer.
    EXPECT_EQ(f.acc->accNavigate(99, Child(1), nullptr), E_INVALIDARG);
    VARIANT v;
    EXPECT_EQ(f.acc->accNavigate(99, Child(1), &v), E_INVALIDARG);
    // The client is not a child of itself. The variant merely lends its storage for the pointer.
    EXPECT_EQ(f.acc->get_accChild(Child(CHILDID_SELF), reinterpret_cast<IDispatch**>(&v)), E_INVALIDARG);
    // accDoDefaultAction was among the calls with bad ids, and none of them may reach the host.
    EXPECT_TRUE(f.host.clicks.empty());
}

TEST(Accessible, DisconnectFailsEveryMethod) {
    Fixture f;
    Disconnect(f.object);
    Disconnect(nullptr);
    Outs outs;
    // LinkLicence is a control that could be pressed while connected, so an error here comes from
    // the disconnection and not from the control.
    for (const auto& [name, call] : EveryMethod(f.acc, Child(kLink), &outs))
        EXPECT_EQ(call(), RPC_E_DISCONNECTED) << name;
    UINT infos = 7;
    EXPECT_EQ(f.acc->GetTypeInfoCount(&infos), RPC_E_DISCONNECTED);
    EXPECT_EQ(f.acc->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), RPC_E_DISCONNECTED);
    EXPECT_EQ(AnswerGetObject(f.object, 0, OBJID_CLIENT), 0);
    EXPECT_TRUE(f.host.clicks.empty());
    // What a client holds can still be queried and released after the window is gone.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(f.acc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference and this Release drops it; the 1 left is the fixture's own,
    // which its destructor releases.
    EXPECT_EQ(unknown->Release(), 1u);
}

using ObjectFromLresultFn = HRESULT(WINAPI*)(LRESULT, REFIID, WPARAM, void**);

TEST(Accessible, AnswerGetObjectHandsOutTheClient) {
    // Declared before the fixture so that COM is still initialised when the object is released.
    pym::ComApartment com;
    Fixture f;
    EXPECT_EQ(AnswerGetObject(nullptr, 0, OBJID_CLIENT), 0);
    EXPECT_EQ(AnswerGetObject(f.object, 0, OBJID_WINDOW), 0);
    EXPECT_EQ(AnswerGetObject(f.object, 0, static_cast<LPARAM>(OBJID_CARET)), 0);
    // Object ids are 32-bit values with the top bit set. Going through DWORD gives a zero-extended
    // lParam on 64-bit Windows, while the other calls pass a sign-extended one; both forms must be
    // recognised.
    const LRESULT answer = AnswerGetObject(f.object, 0, static_cast<LPARAM>(static_cast<DWORD>(OBJID_CLIENT)));
    // Success is positive: 0 means no answer, and LresultFromObject reports its errors as negative
    // HRESULTs.
    ASSERT_GT(answer, 0);
    // A client turns the answer back into the object.
    const pym::UniqueModule oleacc(pym::LoadSystemLibrary(L"oleacc.dll"));
    ASSERT_TRUE(oleacc);
    const auto fromLresult = reinterpret_cast<ObjectFromLresultFn>(
        reinterpret_cast<void*>(GetProcAddress(oleacc.get(), "ObjectFromLresult")));
    ASSERT_NE(fromLresult, nullptr);
    IAccessible* client = nullptr;
    // An answer can be turned into an object only once, so it must not be passed to this function
    // again.
    ASSERT_EQ(fromLresult(answer, IID_IAccessible, 0, reinterpret_cast<void**>(&client)), S_OK);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Count(client), kCount);
    EXPECT_EQ(Name(client, kTitle).text, L"欢迎安装");
    client->Release();
}

// A real window: its title names the client, and client coordinates are offset to the screen.
TEST(Accessible, WithAWindow) {
    pym::ComApartment com;
    Fixture f;
    // A popup without a border has a client area as large as the window, so the client's origin is
    // exactly (100, 50) on the screen.
    const HWND window = CreateWindowExW(0, L"STATIC", L"安装程序", WS_POPUP, 100, 50, 300, 200, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    f.host.window = window;
    EXPECT_EQ(Name(f.acc, CHILDID_SELF).text, L"安装程序");
    EXPECT_EQ(Location(f.acc, CHILDID_SELF), (Rect{100, 50, 400, 250}));
    // The label's {0, 0, 300, 24} moved by (100, 50).
    EXPECT_EQ(Location(f.acc, kTitle), (Rect{100, 50, 400, 74}));
    // The empty rectangle of a hidden control is not moved to the window's origin.
    EXPECT_EQ(Location(f.acc, kProgress), Rect{});
    // The screen point (110, 60) is (10, 10) in the client area. The next point, (10, 10) on the
    // screen, lies left of and above the window.
    EXPECT_EQ(HitTest(f.acc, 110, 60), kTitle);
    EXPECT_EQ(HitTest(f.acc, 10, 10), -1);
    EXPECT_EQ(State(f.acc, CHILDID_SELF), STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_INVISIBLE);  // never shown
    IDispatch* parent = nullptr;
    EXPECT_EQ(f.acc->get_accParent(&parent), S_OK);  // the window's standard object
    ASSERT_NE(parent, nullptr);
    // get_accParent hands out a reference that the caller owns.
    parent->Release();
    // Cleared before the window is destroyed, so the host no longer hands out a handle that is
    // about to become invalid.
    f.host.window = nullptr;
    DestroyWindow(window);
}

}  // namespace
