// Control classes: checked casts, look-ups by name and class, value parsers.
#include "controls.h"

#include <gtest/gtest.h>

using namespace pym::uikit;

namespace {

TEST(Controls, CheckedCastGivesNullForAnotherClass) {
    OptionUI option;
    ButtonUI button;
    LabelUI label;
    EXPECT_EQ(option.As<OptionUI>(), &option);
    EXPECT_NE(option.As<ButtonUI>(), nullptr);  // an option is a button
    EXPECT_EQ(button.As<OptionUI>(), nullptr);
    EXPECT_EQ(label.As<ProgressUI>(), nullptr);
    EXPECT_EQ(label.As<ContainerUI>(), nullptr);
    EXPECT_EQ(CastTo(&option, "OptionUI"), &option);
    EXPECT_EQ(CastTo(&button, "OptionUI"), nullptr);
    // An unknown class name matches no class, so the cast gives null just as it does for a wrong
    // one.
    EXPECT_EQ(CastTo(&button, "NoSuchUI"), nullptr);
    EXPECT_EQ(CastTo(nullptr, "ControlUI"), nullptr);
    EXPECT_STREQ(option.GetClassName(), "OptionUI");
    TabLayoutUI tab;
    EXPECT_NE(tab.As<ContainerUI>(), nullptr);
    // Both layouts sit directly below Container; sharing a parent does not make one castable to
    // the other.
    EXPECT_EQ(tab.As<VerticalLayoutUI>(), nullptr);
}

TEST(Controls, FindByNameAndClass) {
    VerticalLayoutUI root;
    // The tree owns what Add takes, so these raw pointers stay valid only while `root` lives. The
    // downcast holds because the child was just created with that type.
    auto* row = static_cast<HorizontalLayoutUI*>(root.Add(std::make_unique<HorizontalLayoutUI>()));
    row->name = "Row";
    auto* a = row->Add(std::make_unique<OptionUI>());
    a->name = "A";
    auto* b = root.Add(std::make_unique<ButtonUI>());
    b->name = "B";
    auto* c = root.Add(std::make_unique<OptionUI>());
    EXPECT_EQ(root.FindControl("A"), a);
    EXPECT_EQ(root.FindControl("B"), b);
    EXPECT_EQ(root.FindControl("Missing"), nullptr);
    // `root` and `c` both have empty names, so without the rule for an empty name this look-up
    // would return `root`.
    EXPECT_EQ(root.FindControl(""), nullptr);
    EXPECT_EQ(root.FindControlsOfClass("OptionUI"), (std::vector<ControlUI*>{a, c}));
    // `a` lies inside `row`, which was added before `b`, so depth-first order puts it first;
    // options count as buttons.
    EXPECT_EQ(root.FindControlsOfClass("ButtonUI"), (std::vector<ControlUI*>{a, b, c}));
    EXPECT_EQ(row->FindControlsOf<OptionUI>(), (std::vector<OptionUI*>{static_cast<OptionUI*>(a)}));
    EXPECT_EQ(a->Parent(), row);
}

TEST(Controls, ValueParsers) {
    // Parsed into 0..100: " -5 " is trimmed and raised to 0, and twenty nines, too big for 64
    // bits, come down to 100 instead of failing.
    struct IntCase {
        const char* text;
        bool ok;
        int value;
        bool clamped;
    } ints[] = {
        {"12", true, 12, false}, {" -5 ", true, 0, true}, {"99999999999999999999", true, 100, true},
        {"", false, 0, false},   {"1x", false, 0, false}, {"+7", true, 7, false},
    };
    for (const IntCase& c : ints) {
        // -1 lies outside the range, so a success that never wrote the result would show.
        int v = -1;
        bool clamped = false;
        EXPECT_EQ(ParseInt(c.text, 0, 100, v, &clamped), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // Checked for failures too: unusable text must leave the flag false.
        EXPECT_EQ(clamped, c.clamped) << c.text;
    }
    int four[4];
    EXPECT_TRUE(ParseInts("1, 2,3 ,4", 4, 0, 10, four));
    EXPECT_EQ(four[3], 4);
    // The number of values must match exactly; three or five for a count of four both fail.
    EXPECT_FALSE(ParseInts("1,2,3", 4, 0, 10, four));
    EXPECT_FALSE(ParseInts("1,2,3,4,5", 4, 0, 10, four));
    // Six digits get alpha FF, so "#102030" equals "#FF102030"; a missing '#', five digits or a
    // non-hex digit fails.
    struct ColorCase {
        const char* text;
        bool ok;
        uint32_t value;
    } colors[] = {
        {"#FF102030", true, 0xFF102030},
        {"#102030", true, 0xFF102030},
        {"#80aBcDeF", true, 0x80ABCDEF},
        {"102030", false, 0},
        {"#12345", false, 0},
        {"#GG102030", false, 0},
    };
    for (const ColorCase& c : colors) {
        uint32_t v = 0;
        EXPECT_EQ(ParseColor(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    bool b = false;
    // Letter case is ignored, but "yes" is not a boolean word.
    EXPECT_TRUE(ParseBool("TRUE", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(ParseBool("yes", b));
}

}  // namespace
