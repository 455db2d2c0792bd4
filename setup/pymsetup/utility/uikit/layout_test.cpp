// Layout geometry: DPI snapping and scaling, nested, padded, hidden, floating and tab controls at 96/120/144.
#include "layout.h"

#include <gtest/gtest.h>

using namespace pym::uikit;

namespace {

// Compares the toolkit's DPI arithmetic and layout results with fixed tables. The later tests
// parse a small XML window with ParseLayout, run LayoutSkin for a DPI, then read rectangles and
// shown flags back through FindControl. The tab test lays one parsed skin out at several DPIs in
// turn, so each pass has to start from the design values and not from the pixels of the pass
// before.
TEST(Layout, SnapDpi) {
    // From 96 upwards a value falls to the nearest step at or below it, so 119 gives 96 and 191
    // gives 168. Values below 96 pass unchanged, and those above 192 end at 192.
    struct Case {
        int in, out;
    } cases[] = {{50, 50},   {95, 95},   {96, 96},   {119, 96},  {120, 120}, {130, 120},
                 {144, 144}, {167, 144}, {168, 168}, {191, 168}, {192, 192}, {300, 192}};
    for (const Case& c : cases) EXPECT_EQ(SnapDpi(c.in), c.out) << c.in;
}

TEST(Layout, ScaleRoundsHalvesAwayFromZero) {
    // At 120 the value 14 is 17.5 and becomes 18, and -2 is -2.5 and becomes -3, while -5 is -6.25
    // and goes to -6.
    struct Case {
        int value, dpi, out;
    } cases[] = {{14, 120, 18}, {14, 144, 21}, {12, 120, 15}, {1, 120, 1},
                 {2, 120, 3},   {-2, 120, -3}, {-5, 120, -6}, {600, 168, 1050}};
    for (const Case& c : cases) EXPECT_EQ(ScaleByDpi(c.value, c.dpi), c.out) << c.value << "@" << c.dpi;
    EXPECT_EQ(ScaleFontSize(26, 144), 39);
    EXPECT_EQ(ScaleFontSize(0, 96), 1);
    WindowInfo w;
    w.width = 600;
    w.height = 460;
    w.caption = {0, 0, 0, 66};
    const WindowInfo s = ScaleWindow(w, 120);
    EXPECT_EQ(s.width, 750);
    EXPECT_EQ(s.height, 575);
    // 66 at 120 is 82.5, so the caption follows the same rounding as a single value.
    EXPECT_EQ(s.caption.bottom, 83);
}

// F floats, so it takes no room in the flow: G starts at 35, where E ends. F's origin and size are
// scaled apart. At 120 its top is 31 + 8 = 39 and its height of 10 becomes 13, so its bottom is
// 52, where scaling the 16 itself would give 51.
const char* kLayout = R"(<Window size="200,100">
  <HorizontalLayout name="Top" height="20" inset="2,2,2,2">
    <Label name="A" width="50"/>
    <Label name="B"/>
    <Label name="C" width="30" visible="false"/>
    <Label name="D" padding="4,0,4,0"/>
  </HorizontalLayout>
  <VerticalLayout name="Body" padding="10,5,10,5">
    <Button name="E" height="10"/>
    <Control name="F" float="true" pos="5,6,25,16"/>
    <Label name="G" width="40" height="10" hcenter="true"/>
    <HorizontalLayout name="H" width="60" height="10" hcenter="true"><Label name="I" width="20"/></HorizontalLayout>
  </VerticalLayout>
</Window>)";

TEST(Layout, RectanglesAtDpi) {
    // At 96 the inset leaves 196 pixels for the row in Top. A takes 50 and D's padding 8, and the
    // remaining 138 are halved between B and D. At 120 there are 171 to share, and B gets the odd
    // pixel: 86 against 85.
    struct Case {
        int dpi;
        const char* name;
        Rect rect;
    } cases[] = {
        {96, "Top", {0, 0, 200, 20}},      {96, "A", {2, 2, 52, 18}},         {96, "B", {52, 2, 121, 18}},
        {96, "D", {125, 2, 194, 18}},      {96, "Body", {10, 25, 190, 95}},   {96, "E", {10, 25, 190, 35}},
        {96, "F", {15, 31, 35, 41}},       {96, "G", {80, 35, 120, 45}},      {96, "I", {70, 45, 90, 55}},
        {120, "Top", {0, 0, 250, 25}},     {120, "A", {3, 3, 66, 22}},        {120, "B", {66, 3, 152, 22}},
        {120, "D", {157, 3, 242, 22}},     {120, "Body", {13, 31, 237, 119}}, {120, "E", {13, 31, 237, 44}},
        {120, "F", {19, 39, 44, 52}},      {120, "G", {100, 44, 150, 57}},    {144, "Top", {0, 0, 300, 30}},
        {144, "A", {3, 3, 78, 27}},        {144, "B", {78, 3, 182, 27}},      {144, "D", {188, 3, 291, 27}},
        {144, "Body", {15, 38, 285, 142}}, {144, "E", {15, 38, 285, 53}},     {144, "F", {23, 47, 53, 62}},
        {144, "G", {120, 53, 180, 68}},
    };
    for (int dpi : {96, 120, 144}) {
        Skin skin;
        std::string error;
        ASSERT_TRUE(ParseLayout(kLayout, skin, error)) << error;
        LayoutSkin(skin, dpi);
        for (const Case& c : cases) {
            if (c.dpi != dpi) continue;
            const ControlUI* ctl = skin.root->FindControl(c.name);
            ASSERT_NE(ctl, nullptr) << c.name;
            EXPECT_TRUE(ctl->shown) << c.name << "@" << dpi;
            EXPECT_EQ(ctl->rect, c.rect) << c.name << "@" << dpi << ": " << ctl->rect.left << "," << ctl->rect.top
                                         << "," << ctl->rect.right << "," << ctl->rect.bottom;
        }
        const ControlUI* hidden = skin.root->FindControl("C");
        EXPECT_FALSE(hidden->shown);
        EXPECT_EQ(hidden->rect, Rect{});
    }
}

TEST(Layout, TabShowsOnlyTheSelectedPage) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(R"(<Window size="100,80">
      <TabLayout name="Tab" selectedid="1" inset="1,1,1,1">
        <VerticalLayout name="P0"><Label name="L0"/></VerticalLayout>
        <VerticalLayout name="P1" padding="2,3,4,5"><Label name="L1" height="10"/></VerticalLayout>
        <VerticalLayout name="P2"/>
      </TabLayout></Window>)",
                            skin, error))
        << error;
    // At 120 the window is 125 by 100, the inset 1 and the padding 3,4,5,6, so P1 runs from 1 + 3
    // = 4 to 124 - 5 = 119 across.
    struct Case {
        int dpi;
        Rect p1, l1;
    } cases[] = {
        {96, {3, 4, 95, 74}, {3, 4, 95, 14}},
        {120, {4, 5, 119, 93}, {4, 5, 119, 18}},
        {144, {5, 7, 142, 110}, {5, 7, 142, 22}},
    };
    for (const Case& c : cases) {
        LayoutSkin(skin, c.dpi);
        EXPECT_EQ(skin.root->FindControl("P1")->rect, c.p1) << c.dpi;
        EXPECT_EQ(skin.root->FindControl("L1")->rect, c.l1) << c.dpi;
        // L0 is in the list because a page that is not selected hides its children too.
        for (const char* name : {"P0", "L0", "P2"}) EXPECT_FALSE(skin.root->FindControl(name)->shown) << name;
    }
    // Setting the index alone changes no shown flag; the next layout pass does.
    skin.root->FindControl("Tab")->As<TabLayoutUI>()->selectedIndex = 0;
    LayoutSkin(skin, 96);
    EXPECT_TRUE(skin.root->FindControl("L0")->shown);
    EXPECT_FALSE(skin.root->FindControl("L1")->shown);
}

TEST(Layout, OverfullLayoutGivesAutoControlsNothing) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(R"(<Window size="50,50"><Label name="Big" height="80"/><Label name="Auto"/></Window>)",
                            skin, error));
    LayoutSkin(skin, 96);
    EXPECT_EQ(skin.root->FindControl("Big")->rect, (Rect{0, 0, 50, 80}));
    // The room left is 50 - 80 = -30, which counts as zero, so Auto gets no height below Big.
    EXPECT_EQ(skin.root->FindControl("Auto")->rect, (Rect{0, 80, 50, 80}));
}

}  // namespace
