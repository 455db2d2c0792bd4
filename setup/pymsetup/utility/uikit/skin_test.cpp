// The skin format: window settings, fonts, typed attributes, unknown and unusable values, nesting limit.
#include "skin.h"
#include "testzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace pym::uikit;

namespace {

// Mixes ordinary controls with deliberate oddities: `sizebox` and `wobble` are unknown attributes,
// LabelInstallValue has numbers out of range, and <Gadget> is an unknown element with a known one
// inside.
const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,460" mininfo="600,460" caption="0,0,0,66" roundcorner="4,4" shadow="true" sizebox="0,0,0,0">
  <TabLayout name="TabMain" selectedid="0">
    <VerticalLayout name="VertInitView" bkimage="Image/BkViewInit.png" inset="10,10,10,10">
      <Button name="BtnInstall" width="216" height="38" text="快速安装" userdata="InstallBtn"
              normalimage="Image/b.png" hotimage="Image/bh.png" pushedimage="Image/bp.png"
              disabledimage="Image/bd.png" font="1" textcolor="#FFFFFF" align="center" valign="vcenter"/>
      <Option name="CheckLicence" text="我已阅读并同意" userdata="LicenceChk" selected="true" group="g1"
              selectedimage="Image/s.png" selectedhotimage="Image/sh.png" tooltip="tip" wobble="3"/>
      <RichEdit name="EditInstallPath" text="$global_install_path$" multiline="false" bordersize="1"
                bordercolor="#80102030" borderround="3,3"/>
    </VerticalLayout>
    <VerticalLayout name="VertInstallView" Tag="2000" bkcolor="#203040">
      <Progress name="ProgressInstall" width="490" height="6" foreimage="Image/f.png" max="100" value="5"/>
      <Label name="LabelInstallValue" width="-5" height="99999" pos="-99999,0,1,2" float="true" visible="false"
             enabled="false"/>
    </VerticalLayout>
    <Gadget name="Strange"><Label name="Inside"/></Gadget>
  </TabLayout>
</Window>)";

// Five entries of which three survive: the second id 1 is a repeat and the last one has no id.
// Font 18 stays, although its size is too large and `colour` is unknown.
const char* kFonts = R"(<Fonts>
  <Font id="1" name="微软雅黑" size="14" bold="false" underline="false"/>
  <Font id="17" name="微软雅黑" size="12" underline="true"/>
  <Font id="18" name="微软雅黑" size="900" bold="true" colour="red"/>
  <Font id="1" name="Repeated" size="9"/>
  <Font name="NoId"/>
</Fonts>)";

// Matches any part of a warning, so the tests don't depend on its full wording.
bool HasWarning(const Skin& skin, const std::string& part) {
    for (const std::string& w : skin.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// One control of each kind is looked up by name and cast to its class, then its fields are
// compared with the text in kLayout.
TEST(Skin, WindowAndTypedAttributes) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(kLayout, skin, error)) << error;
    EXPECT_EQ(skin.window.width, 600);
    EXPECT_EQ(skin.window.minHeight, 460);
    EXPECT_EQ(skin.window.caption.bottom, 66);
    EXPECT_EQ(skin.window.roundX, 4);
    EXPECT_TRUE(skin.window.shadow);
    // An unknown <Window> attribute is only reported, while an unknown attribute on a control is
    // also kept, as checked for `wobble` below.
    EXPECT_TRUE(HasWarning(skin, "<Window> unknown attribute sizebox"));

    auto* button = skin.root->FindControl("BtnInstall")->As<ButtonUI>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width, 216);
    EXPECT_EQ(button->text, "快速安装");
    EXPECT_EQ(button->userdata, "InstallBtn");
    EXPECT_EQ(button->hotimage, "Image/bh.png");
    EXPECT_EQ(button->disabledimage, "Image/bd.png");
    EXPECT_EQ(button->font, 1);
    // Six hex digits carry no alpha, so the colour comes out opaque: #FFFFFF becomes 0xFFFFFFFF.
    EXPECT_EQ(button->textcolor, 0xFFFFFFFFu);
    EXPECT_EQ(button->align, HAlign::Center);

    auto* option = skin.root->FindControl("CheckLicence")->As<OptionUI>();
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->selected);
    EXPECT_EQ(option->group, "g1");
    EXPECT_EQ(option->selectedhotimage, "Image/sh.png");
    EXPECT_EQ(option->tooltip, "tip");
    // Exactly one entry, which also proves that the other attributes of the <Option> were
    // recognised.
    ASSERT_EQ(option->unknownAttributes.size(), 1u);
    EXPECT_EQ(option->unknownAttributes[0].first, "wobble");
    EXPECT_TRUE(HasWarning(skin, "unknown attribute wobble kept"));

    auto* edit = skin.root->FindControl("EditInstallPath")->As<RichEditUI>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->bordersize, 1);
    // Eight hex digits start with the alpha, so #80102030 is kept as it stands.
    EXPECT_EQ(edit->bordercolor, 0x80102030u);
    EXPECT_EQ(edit->borderroundY, 3);

    auto* view = skin.root->FindControl("VertInstallView")->As<VerticalLayoutUI>();
    ASSERT_NE(view, nullptr);
    // The layout spells this attribute `Tag`, so the capital letter must not matter.
    EXPECT_EQ(view->tag, 2000);
    EXPECT_EQ(view->bkcolor, 0xFF203040u);
    EXPECT_EQ(skin.root->FindControl("VertInitView")->As<ContainerUI>()->inset.left, 10);
    auto* progress = skin.root->FindControl("ProgressInstall")->As<ProgressUI>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->foreimage, "Image/f.png");
    EXPECT_EQ(progress->value, 5);
}

// Out-of-range numbers are pulled to the nearest limit instead of being rejected, and an unknown
// element takes its children with it.
TEST(Skin, NumbersAreClampedAndUnknownClassesSkipped) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(kLayout, skin, error)) << error;
    auto* label = skin.root->FindControl("LabelInstallValue")->As<LabelUI>();
    ASSERT_NE(label, nullptr);
    // width="-5" is raised to 0, because a width has 0 as its lower limit.
    EXPECT_EQ(label->width, 0);
    EXPECT_EQ(label->height, kMaxCoord);
    // Positions may be negative, so -99999 stops at -kMaxCoord and not at 0.
    EXPECT_EQ(label->pos.left, -kMaxCoord);
    EXPECT_TRUE(label->floating);
    EXPECT_FALSE(label->visible);
    EXPECT_FALSE(label->enabled);
    EXPECT_TRUE(HasWarning(skin, "<Label> width: clamped"));
    EXPECT_EQ(skin.root->FindControl("Strange"), nullptr);
    // <Label> is a known control, but it sits inside <Gadget>, which is skipped before its
    // children are read.
    EXPECT_EQ(skin.root->FindControl("Inside"), nullptr);
    EXPECT_TRUE(HasWarning(skin, "unknown control <Gadget>"));
    // The control exists, as the assertion on `label` showed, so null here comes from the cast to
    // a class it doesn't have.
    EXPECT_EQ(skin.root->FindControl("LabelInstallValue")->As<OptionUI>(), nullptr);
}

// Every attribute of the label is malformed, yet parsing succeeds and the fields checked below
// hold their defaults.
TEST(Skin, BadValuesAreIgnoredWithAWarning) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(R"(<Window size="a,b"><Label name="L" bkcolor="red" width="x" visible="maybe"
        pos="1,2" align="middle"/></Window>)",
                            skin, error))
        << error;
    // Neither part of "a,b" is a number, so the width stays at the 0 that ParseLayout reset it to.
    EXPECT_EQ(skin.window.width, 0);
    const ControlUI* l = skin.root->FindControl("L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->bkcolor, 0u);
    EXPECT_EQ(l->width, 0);
    EXPECT_TRUE(l->visible);
    // Each bad value must leave its own warning, which shows that one failure doesn't stop the
    // attributes after it from being read.
    for (const char* w : {"bkcolor: not a", "width: not a number", "visible: not true", "pos: not four",
                          "align: not left", "<Window> size=\"a,b\" unusable"})
        EXPECT_TRUE(HasWarning(skin, w)) << w;
}

TEST(Skin, BrokenDocumentsFail) {
    // <Page/> is well-formed XML and fails only at the check for the <Window> root; "<Window"
    // already fails in the XML parser.
    struct Case {
        const char* xml;
    } cases[] = {{""}, {"<Window"}, {"<Page/>"}, {"not xml at all"}};
    for (const Case& c : cases) {
        // A fresh skin and error string for each case, so a message left by one case can't satisfy
        // the check of the next.
        Skin skin;
        std::string error;
        EXPECT_FALSE(ParseLayout(c.xml, skin, error)) << c.xml;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(skin.root, nullptr);
    }
}

// A hundred layouts, each inside the one before. Going past the limit is no error: the tree is cut
// there and the rest still loads.
TEST(Skin, DeepNestingIsCut) {
    std::string xml = "<Window size=\"100,100\">";
    for (int i = 0; i < 100; ++i) xml += "<VerticalLayout name=\"V" + std::to_string(i) + "\">";
    for (int i = 0; i < 100; ++i) xml += "</VerticalLayout>";
    xml += "</Window>";
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseLayout(xml, skin, error)) << error;
    // V0 is at depth 1, so V31 is at depth 32 and is the last one kept. V32 would be at depth 33
    // and is cut together with everything inside it.
    EXPECT_NE(skin.root->FindControl("V" + std::to_string(kMaxLayoutDepth - 1)), nullptr);
    EXPECT_EQ(skin.root->FindControl("V" + std::to_string(kMaxLayoutDepth)), nullptr);
    EXPECT_TRUE(HasWarning(skin, "nested deeper than"));
}

TEST(Skin, Fonts) {
    Skin skin;
    std::string error;
    ASSERT_TRUE(ParseFonts(kFonts, skin, error)) << error;
    // Fonts 1, 17 and 18; the repeated id and the entry without an id are dropped.
    ASSERT_EQ(skin.fonts.size(), 3u);
    const FontInfo* f1 = skin.Font(1);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->name, "微软雅黑");
    // The first entry for id 1 wins: size 14, not the 9 of the repeat.
    EXPECT_EQ(f1->size, 14);
    EXPECT_TRUE(skin.Font(17)->underline);
    // size="900" is clamped to kMaxFontSize and the font is kept.
    EXPECT_EQ(skin.Font(18)->size, kMaxFontSize);
    EXPECT_TRUE(skin.Font(18)->bold);
    EXPECT_EQ(skin.Font(2), nullptr);
    for (const char* w : {"size clamped", "unknown attribute colour", "font id 1 repeated", "without a usable id"})
        EXPECT_TRUE(HasWarning(skin, w)) << w;
}

// Three archives: a complete one, one without fonts, which still loads, and one without a layout,
// which fails. The same SkinArchive is opened again for each.
TEST(Skin, LoadFromArchive) {
    const std::string zip = test::MakeZip({{"Layout/Layout.xml", kLayout, true}, {"font.xml", kFonts}});
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(zip.data(), zip.size()));
    Skin skin;
    std::string error;
    ASSERT_TRUE(LoadSkin(archive, skin, error)) << error;
    EXPECT_NE(skin.root->FindControl("TabMain")->As<TabLayoutUI>(), nullptr);
    EXPECT_EQ(skin.fonts.size(), 3u);

    // The path is in lower case here, so this also checks that the default layout path is found
    // whatever the case of its letters.
    const std::string noFonts = test::MakeZip({{"layout/layout.xml", "<Window size=\"1,1\"/>"}});
    ASSERT_TRUE(archive.Open(noFonts.data(), noFonts.size()));
    Skin bare;
    ASSERT_TRUE(LoadSkin(archive, bare, error)) << error;
    EXPECT_TRUE(bare.fonts.empty());
    // The missing font file must show up as a warning, since LoadSkin itself returns true.
    EXPECT_TRUE(HasWarning(bare, "no font.xml"));

    const std::string noLayout = test::MakeZip({{"font.xml", kFonts}});
    ASSERT_TRUE(archive.Open(noLayout.data(), noLayout.size()));
    Skin none;
    EXPECT_FALSE(LoadSkin(archive, none, error));
}

}  // namespace

namespace {

// Reads below the directory in PYM_UIKIT_SKIN, or below "skin" in the working directory when that
// isn't set. A file that can't be opened gives an empty string, not an error, so the caller has to
// check. Binary mode keeps the bytes unchanged.
std::string ReadTestSkinFile(const std::string& relative) {
    const char* dir = std::getenv("PYM_UIKIT_SKIN");
    std::ifstream in(std::string(dir ? dir : "skin") + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The install window's test skin, zipped here: every control the window looks up has its name and class.
TEST(Skin, InstallWindowTestSkin) {
    const std::string layout = ReadTestSkinFile("Layout/Layout.xml");
    const std::string fonts = ReadTestSkinFile("font.xml");
    // Stops here when the skin directory wasn't found, before the later checks fail for a less
    // obvious reason.
    ASSERT_FALSE(layout.empty());
    const std::string zip = test::MakeZip({{"Layout/Layout.xml", layout, true}, {"font.xml", fonts, true}});
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(zip.data(), zip.size()));
    Skin skin;
    std::string error;
    ASSERT_TRUE(LoadSkin(archive, skin, error)) << error;
    // Stricter than the other tests: one unknown attribute or clamped number in the skin is enough
    // to fail. The streamed front() is evaluated only on failure, when the list has at least one
    // entry.
    EXPECT_TRUE(skin.warnings.empty()) << skin.warnings.front();
    struct Case {
        const char* name;
        const char* className;
    } cases[] = {
        {"TabMain", "TabLayoutUI"},
        {"VertInitView", "VerticalLayoutUI"},
        {"VertInstallView", "VerticalLayoutUI"},
        {"VertCompleteView", "VerticalLayoutUI"},
        {"HorizCaptionBtn", "HorizontalLayoutUI"},
        {"EditInstallPath", "RichEditUI"},
        {"CheckDesktopLaunch", "OptionUI"},
        {"CheckAutoStartup", "OptionUI"},
        {"CheckLicence", "OptionUI"},
        {"StartMenuShortcutChk", "OptionUI"},
        {"BtnInstall", "ButtonUI"},
        {"BtnStart", "ButtonUI"},
        {"BtnSelectPath", "ButtonUI"},
        {"BtnLicenceLink", "ButtonUI"},
        {"ProgressInstall", "ProgressUI"},
        {"LabelInstallValue", "LabelUI"},
        {"LabelTitleComplete", "LabelUI"},
        {"minbtn", "ButtonUI"},
        {"BtnClose", "ButtonUI"},
    };
    // CastTo takes the class by name, so one loop covers all the classes in the table. A missing
    // control and one of the wrong class both show up as null, and the streamed name tells which
    // row failed.
    for (const Case& c : cases) EXPECT_NE(CastTo(skin.root->FindControl(c.name), c.className), nullptr) << c.name;
    EXPECT_EQ(skin.root->FindControl("HorizNumber"), nullptr);
    // Counts all the options below this view, so adding or removing a check box in the skin means
    // changing this number.
    EXPECT_EQ(skin.root->FindControl("VertInitView")->FindControlsOfClass("OptionUI").size(), 4u);
    EXPECT_EQ(skin.root->FindControl("VertInstallView")->tag, 2000);
    // Pairs of font id and expected size; all four fonts must also share the same face name.
    const int sizes[][2] = {{1, 14}, {2, 16}, {17, 12}, {18, 26}};
    for (const auto& s : sizes) {
        ASSERT_NE(skin.Font(s[0]), nullptr);
        EXPECT_EQ(skin.Font(s[0])->size, s[1]);
        EXPECT_EQ(skin.Font(s[0])->name, "微软雅黑");
    }
    EXPECT_TRUE(skin.Font(17)->underline);
    EXPECT_EQ(skin.window.width, 600);
    EXPECT_EQ(skin.window.caption.bottom, 66);
}

}  // namespace
