// Seeded mutations of a skin zip and of its layout: parsed in-process without a crash and in bounded time.
#include "layout.h"
#include "painter.h"
#include "skin.h"
#include "skinarchive.h"
#include "testpng.h"
#include "testzip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace pym::uikit;

namespace {

// Feeds damaged layouts and damaged skin zips through parsing, layout and painting to see that
// they return. Each round mutates the layout text alone and the whole zip, both from the intact
// seeds, so damage does not build up from round to round. Whatever still parses is laid out and
// painted into one small shared buffer. The run is judged by its total time and by how many inputs
// got through each stage.
const char* kSeedLayout = R"(<Window size="600,460" mininfo="600,460" caption="0,0,0,66">
  <TabLayout name="TabMain">
    <VerticalLayout name="VertInitView" inset="4,4,4,4" bkimage="Image/Bk.png" bkcolor="#80FFFFFF">
      <Button name="BtnInstall" width="216" height="38" text="快速安装" normalimage="Image/Btn.png;corner=4,4,4,4"
              bordersize="2" bordercolor="#FF000000" borderround="4,4"/>
      <Option name="CheckLicence" selected="true" padding="1,2,3,4" selectedimage="Image/Btn.png;dest=0,2,16,18"/>
      <HorizontalLayout height="30"><Label width="50"/><RichEdit/><Control float="true" pos="1,2,3,4"/></HorizontalLayout>
    </VerticalLayout>
    <VerticalLayout name="VertInstallView"><Progress width="490" height="6" value="40" foreimage="Image/Btn.png"/></VerticalLayout>
  </TabLayout>
  <HorizontalLayout name="HorizCaptionBtn" float="true" pos="0,0,600,24"><Button name="minbtn"/></HorizontalLayout>
</Window>)";

// Holds a zero byte in the middle, so its length has to come from sizeof less the terminator;
// strlen would stop early.
const char kAlphabet[] = "<>/=\"' ,#-0123456789abcdefxyzTabLayoutVerticalHorizontal\n\xE5\xBF\xAB\x00\xFF";

std::string Mutate(std::string s, std::mt19937& rng) {
    // One to eight edits. A cut at position 0 empties the string, and the loop must then end,
    // since the next position is taken modulo the size.
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const size_t at = rng() % s.size();
        switch (rng() % 5) {
            case 0: s[at] = static_cast<char>(rng()); break;
            case 1: s[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)]; break;
            // erase and substr both stop at the end of the string, so the random lengths need no
            // check.
            case 2: s.erase(at, 1 + rng() % 16); break;
            case 3: s.insert(at, s.substr(rng() % s.size(), rng() % 64)); break;
            case 4: s.resize(at); break;
        }
    }
    return s;
}

TEST(Mutation, LayoutsAndZipsNeverCrash) {
    // A fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    std::mt19937 rng(20261221);
    const auto start = std::chrono::steady_clock::now();
    const std::string fonts = "<Fonts><Font id=\"1\" name=\"微软雅黑\" size=\"14\"/></Fonts>";
    const std::string zip = test::MakeZip(
        {{"Layout/Layout.xml", kSeedLayout, true},
         {"font.xml", fonts},
         {"Image/Bk.png", test::QuadrantPng(60, 46, 0xFF000000, 0x80FF0000, 0x00000000, 0xFFFFFFFF), true},
         {"Image/Btn.png", test::AlphaGradientPng(12, 12, 0x123456)}});
    SkinArchive good;
    ASSERT_TRUE(good.Open(zip.data(), zip.size()));
    // Every laid-out skin is painted once, with every control hot, pushed and focused in turn.
    BackBuffer buffer;
    ASSERT_TRUE(buffer.Resize(160, 120));
    int painted = 0;
    auto paint = [&](SkinArchive& archive, Skin& skin, int dpi) {
        Painter painter(archive, skin);
        painter.SetDpi(dpi);
        PaintState state;
        std::vector<ControlUI*> controls = skin.root->FindControlsOfClass("ControlUI");
        state.hot = state.pushed = state.focused = controls.empty() ? nullptr : controls[painted % controls.size()];
        state.showFocus = true;
        painter.Paint(buffer.Dc(), *skin.root, {0, 0, 160, 120}, state);
        ++painted;
    };
    int parsed = 0, opened = 0;
    for (int i = 0; i < 1000; ++i) {
        Skin skin;
        std::string error;
        if (ParseLayout(Mutate(kSeedLayout, rng), skin, error)) {
            ++parsed;
            for (int dpi : {96, 144}) LayoutSkin(skin, dpi);
            // Painted at 144, the DPI of the last layout pass, and with the intact archive, so
            // image references that survived the mutation still find their files.
            paint(good, skin, 144);
        }
        const std::string bad = Mutate(zip, rng);
        SkinArchive archive;
        if (archive.Open(bad.data(), bad.size())) {
            ++opened;
            Skin fromZip;
            if (LoadSkin(archive, fromZip, error)) {
                LayoutSkin(fromZip, 120);
                paint(archive, fromZip, 120);
            }
            // Entries are read even when no skin loads from the zip. The results are ignored, as a
            // failed read is a fair outcome here.
            for (const std::string& entry : archive.Entries()) {
                std::string bytes;
                archive.Read(entry, bytes);
            }
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);
    // Some mutations must still be valid, or the test says nothing about the paths past the first check.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(opened, 0);
    // Each parsed layout is painted once, so a higher count proves that at least one mutated zip
    // also loaded as a skin and was painted.
    EXPECT_GT(painted, parsed);
}

}  // namespace
