// High contrast: the stored flags, the caption glyphs and the system colours chosen for each control.
#include "contrast.h"
#include "skin.h"
#include "testpalette.h"

#include <gtest/gtest.h>

using namespace pym::uikit;

namespace {

// Checks the flag parser, the glyph lookup, the choice of look and the palette comparison, mostly
// with tables of cases. The look tests parse a small layout into a Skin, find controls by name,
// set their state and compare the result with the colours of a fixed test palette, so the
// machine's own theme plays no part. Controls are shared between the rows of a table, so each row
// has to set the state it depends on.
TEST(HighContrastFlags, BitZeroOfTheDecimalText) {
    // 127 is odd, so bit 0 is set; 126 is even. 4294967295 is the largest DWORD and still counts,
    // while 4294967297 also has bit 0 set but is too large. The eleven digits of 99999999999 fail
    // on length alone, and "-1", "12a" and "0x7F" fail at their first character that is no digit.
    const struct {
        const wchar_t* text;
        bool on;
    } cases[] = {
        {L"127", true},          {L"126", false},  {L"1", true},          {L" 127 ", true},
        {L"0", false},           {L"", false},     {L"abc", false},       {L"-1", false},
        {L"12a", false},         {L"0x7F", false}, {L"4294967295", true}, {L"4294967297", false /* beyond a DWORD */},
        {L"99999999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HighContrastFlagsOn(c.text), c.on) << c.text;
}

TEST(HighContrastGlyph, MinimiseAndCloseByName) {
    const struct {
        const char* name;
        Glyph glyph;
    } cases[] =
        {
            {"minbtn", Glyph::Minimise}, {"BtnClose", Glyph::Close},     {"closebtn", Glyph::Close},
            {"CLOSE", Glyph::Close},     {"BtnSelectPath", Glyph::None}, {"", Glyph::None},
            {"MinBtn", Glyph::None},  // the toolkit's minimise button is "minbtn" exactly
        };
    for (const auto& c : cases) {
        // A bare button without parent or skin will do, because GlyphOf reads nothing but the
        // name.
        ButtonUI b;
        b.name = c.name;
        EXPECT_EQ(GlyphOf(b), c.glyph) << c.name;
    }
}

using namespace pym::uikit::test;

TEST(HighContrastLook, SystemColoursPerControlAndState) {
    Skin skin;
    std::string error;
    // The attributes pick the branch: "unframed" has a border width but no colour, "check" has its
    // dest in normalimage and "checked" only in selectedimage, and "push" and "pushed" have images
    // without a dest, so they count as push buttons. The skin's own text colours are there to be
    // ignored.
    ASSERT_TRUE(ParseLayout(R"(<Window size="300,200"><VerticalLayout name="view" bkimage="Bk.png" bkcolor="#FF123456">
        <Label name="label" text="t" textcolor="#FF112233"/>
        <Label name="framed" text="7" bordersize="1" bordercolor="#FF1FC880"/>
        <Label name="unframed" text="7" bordersize="1"/>
        <Button name="button" text="快速安装" normalimage="Btn.png" textcolor="#FFFFFFFF"/>
        <Button name="link" text="《协议》" cursor="hand" textcolor="#FF3A78FF"/>
        <Button name="BtnClose" normalimage="Close.png"/>
        <Button name="BtnSelectPath" tooltip="选择" normalimage="Folder.png"/>
        <Option name="check" text="c" normalimage="Check.png;dest=0,2,16,18"/>
        <Option name="checked" text="c" selected="true" selectedimage="Checked.png;dest=0,2,16,18"/>
        <Option name="push" text="p" normalimage="Tab.png"/>
        <Option name="pushed" text="p" selected="true" normalimage="Tab.png"/>
        <Progress name="progress" foreimage="Fore.png"/>
        <RichEdit name="edit" bordersize="1" bordercolor="#FFD6DBE4"/>
        </VerticalLayout></Window>)",
                            skin, error))
        << error;
    using Shape = ContrastLook::Shape;
    constexpr bool kOn = true, kOff = false;
    // A 0 under fill or frame is a placeholder for a control that is not filled or not framed; the
    // loop does not compare it.
    const struct {
        const char* name;
        bool active, enabled;
        Shape shape;
        bool filled;
        COLORREF fill, text;
        bool framed;
        COLORREF frame;
    } cases[] = {
        {"view", kOff, kOn, Shape::Plain, false, 0, kWindowText, false, 0},
        {"label", kOff, kOn, Shape::Plain, false, 0, kWindowText, false, 0},
        {"label", kOff, kOff, Shape::Plain, false, 0, kGrayText, false, 0},
        {"framed", kOff, kOn, Shape::Plain, false, 0, kWindowText, true, kWindowText},
        {"unframed", kOff, kOn, Shape::Plain, false, 0, kWindowText, false, 0},  // no border colour: no border
        {"button", kOff, kOn, Shape::Face, true, kFace, kButtonText, true, kWindowText},
        {"button", kOn, kOn, Shape::Face, true, kHighlight, kHighlightText, true, kWindowText},
        {"button", kOff, kOff, Shape::Face, true, kFace, kGrayText, true, kGrayText},
        {"button", kOn, kOff, Shape::Face, true, kFace, kGrayText, true, kGrayText},  // a disabled one is never hot
        {"link", kOff, kOn, Shape::Link, false, 0, kHotLight, false, 0},
        {"link", kOn, kOn, Shape::Link, true, kHighlight, kHighlightText, false, 0},
        {"link", kOff, kOff, Shape::Link, false, 0, kGrayText, false, 0},
        {"BtnClose", kOff, kOn, Shape::Face, false, 0, kWindowText, false, 0},
        {"BtnClose", kOn, kOn, Shape::Face, true, kHighlight, kHighlightText, false, 0},
        {"BtnSelectPath", kOff, kOn, Shape::Face, true, kFace, kButtonText, true, kWindowText},
        {"check", kOff, kOn, Shape::CheckBox, false, 0, kWindowText, true, kWindowText},
        {"check", kOn, kOn, Shape::CheckBox, true, kHighlight, kHighlightText, true, kHighlightText},
        {"check", kOff, kOff, Shape::CheckBox, false, 0, kGrayText, true, kGrayText},
        {"checked", kOff, kOn, Shape::CheckBox, false, 0, kWindowText, true, kWindowText},
        {"push", kOff, kOn, Shape::Face, true, kFace, kButtonText, true, kWindowText},
        {"pushed", kOff, kOn, Shape::Face, true, kHighlight, kHighlightText, true, kWindowText},
        {"pushed", kOff, kOff, Shape::Face, true, kFace, kGrayText, true, kGrayText},
        {"progress", kOff, kOn, Shape::Progress, true, kWindow, kWindowText, true, kWindowText},
        {"edit", kOn, kOn, Shape::Plain, false, 0, kWindowText, true, kWindowText},
    };
    const Palette palette = DarkPalette();
    for (const auto& c : cases) {
        ControlUI* control = skin.root->FindControl(c.name);
        // Stops the test on a misspelt name before the pointer is used.
        ASSERT_NE(control, nullptr) << c.name;
        // Sets the control's own flag; its containers stay enabled, so this flag alone decides the
        // row.
        control->enabled = c.enabled;
        const ContrastLook look = ContrastLookOf(*control, c.active, palette);
        const std::string what = std::string(c.name) + (c.active ? " active" : "") + (c.enabled ? "" : " disabled");
        EXPECT_EQ(look.shape, c.shape) << what;
        EXPECT_EQ(look.filled, c.filled) << what;
        // The fill may be set without being used: an idle "BtnClose" has filled false but fill at
        // the button face colour, where its row says 0.
        if (c.filled) {
            EXPECT_EQ(look.fill, c.fill) << what;
        }
        EXPECT_EQ(look.text, c.text) << what;
        EXPECT_EQ(look.framed, c.framed) << what;
        // The same holds for the frame: "label" carries its text colour there although it is not
        // framed.
        if (c.framed) {
            EXPECT_EQ(look.frame, c.frame) << what;
        }
        // Puts the control back for later rows, and a disabled container would also grey all the
        // controls inside it.
        control->enabled = true;
    }
}

// Covers what the table above leaves out: the window's own fill, the inside and mark of a check
// box, and the done part of a progress bar.
TEST(HighContrastLook, CheckBoxSquareProgressAndWindow) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(R"(<Window size="300,200">
        <Option name="check" text="c" normalimage="Check.png;dest=0,2,16,18"/>
        <Progress name="progress"/></Window>)",
                            skin, error))
        << error;
    const Palette palette = DarkPalette();
    // The window's root is its background.
    const ContrastLook root = ContrastLookOf(*skin.root, false, palette);
    EXPECT_TRUE(root.filled);
    EXPECT_EQ(root.fill, kWindow);
    auto* check = skin.root->FindControl("check")->As<OptionUI>();
    // The last row is a disabled, selected box: it loses the highlight inside and keeps a grey
    // mark. The active rows show that the mouse changes neither the inside nor the mark.
    const struct {
        bool selected, active, enabled;
        COLORREF boxFill, mark;
    } cases[] = {
        {false, false, true, kWindow, kHighlightText},  {true, false, true, kHighlight, kHighlightText},
        {true, true, true, kHighlight, kHighlightText}, {false, true, true, kWindow, kHighlightText},
        {true, false, false, kWindow, kGrayText},
    };
    for (const auto& c : cases) {
        // Both fields are written directly, so no event is sent and no host is needed.
        check->selected = c.selected;
        check->enabled = c.enabled;
        const ContrastLook look = ContrastLookOf(*check, c.active, palette);
        EXPECT_EQ(look.checked, c.selected);
        EXPECT_EQ(look.boxFill, c.boxFill) << c.selected << c.active << c.enabled;
        // The mark colour is filled in for a cleared box too, but it matters only when the box is
        // checked.
        if (c.selected) {
            EXPECT_EQ(look.mark, c.mark) << c.selected << c.active << c.enabled;
        }
    }
    const ControlUI* progress = skin.root->FindControl("progress");
    EXPECT_EQ(ContrastLookOf(*progress, false, palette).done, kHighlight);
    // The bar's own flag stays true; the grey comes from the walk up the parents in
    // IsEnabledInTree. This step stands last because it disables everything in the skin.
    skin.root->enabled = false;  // disabled through its container
    EXPECT_EQ(ContrastLookOf(*progress, false, palette).done, kGrayText);
}

TEST(HighContrastPalette, ComparesEveryColour) {
    const Palette a = DarkPalette();
    // Each check starts from an exact copy and changes one field, so a difference can come from
    // that field alone.
    Palette b = a;
    EXPECT_TRUE(a == b);
    b.hotLight = RGB(1, 2, 3);
    EXPECT_TRUE(a != b);
    // Restores hotLight, or the next comparison would differ for the old reason.
    b = a;
    // Relies on the test palette being on; with equal colours the switch alone must make the two
    // differ.
    b.on = false;
    EXPECT_TRUE(a != b);
}

}  // namespace
