// Painter: image attributes, and frames painted into a back buffer checked by pixel samples.
#include "layout.h"
#include "painter.h"
#include "testpalette.h"
#include "testpng.h"
#include "testzip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace pym::uikit;

namespace {

// Colours in the form At returns them, 0xRRGGBB with the top byte zero. The PNG helpers and the
// skin attributes take 0xAARRGGBB instead, so kRed there is 0xFFFF0000.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

// Each row is an attribute text and what ParseImageRef must make of it. Spaces around the parts
// and a trailing semicolon are accepted. An empty path, a rectangle with three numbers or with its
// right side left of its left one (5,0,1,1), a negative corner, an unknown key, and smooth=true
// together with a corner are refused.
TEST(ImageRef, ParsesGoodAndRefusesBad) {
    struct Case {
        const char* text;
        bool ok;
        const char* path;
        bool dest;
        Rect d;
        bool corner;
        Edges c;
        // Defaulted so that rows ending at the corner column expect false.
        bool smooth = false;
    } cases[] = {
        {"Image/Bk.png", true, "Image/Bk.png", false, {}, false, {}},
        {"Image/Check.png;dest=0,2,16,18", true, "Image/Check.png", true, {0, 2, 16, 18}, false, {}},
        {"Image/Btn.png;corner=4,4,4,4", true, "Image/Btn.png", false, {}, true, {4, 4, 4, 4}},
        {" a.png ; dest=1,2,3,4 ; corner=0,1,0,1 ;", true, "a.png", true, {1, 2, 3, 4}, true, {0, 1, 0, 1}},
        {"", false, "", false, {}, false, {}},
        {";dest=0,0,1,1", false, "", false, {}, false, {}},
        {"a.png;dest=0,0,1", false, "a.png", false, {}, false, {}},
        {"a.png;dest=5,0,1,1", false, "a.png", false, {}, false, {}},
        {"a.png;corner=-1,0,0,0", false, "a.png", false, {}, false, {}},
        {"a.png;corner", false, "a.png", false, {}, false, {}},
        {"a.png;fade=128", false, "a.png", false, {}, false, {}},
        {"Image/Band.png;smooth=true", true, "Image/Band.png", false, {}, false, {}, true},
        {"a.png; smooth = 0 ;dest=0,0,4,4", true, "a.png", true, {0, 0, 4, 4}, false, {}, false},
        {"a.png;smooth=maybe", false, "a.png", false, {}, false, {}},
        {"a.png;smooth=true;corner=1,1,1,1", false, "a.png", false, {}, false, {}},
    };
    for (const Case& c : cases) {
        ImageRef ref;
        EXPECT_EQ(ParseImageRef(c.text, ref), c.ok) << c.text;
        // For a refused text just the return value counts; the other columns of its row are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(ref.path, c.path) << c.text;
        EXPECT_EQ(ref.hasDest, c.dest) << c.text;
        EXPECT_TRUE(ref.dest == c.d) << c.text;
        EXPECT_EQ(ref.hasCorner, c.corner) << c.text;
        EXPECT_EQ(ref.smooth, c.smooth) << c.text;
        // Packs the four sides into one number, a decimal digit each: corner=0,1,0,1 gives 0 + 10
        // + 0 + 1000 = 1010. Two corners can't be confused as long as every side in the table
        // stays between 0 and 9. Without a corner both sides of the comparison are 0.
        EXPECT_EQ(ref.corner.left + 10 * ref.corner.top + 100 * ref.corner.right + 1000 * ref.corner.bottom,
                  c.c.left + 10 * c.c.top + 100 * c.c.right + 1000 * c.c.bottom)
            << c.text;
    }
}

// Compares blue, green and red separately, each within the tolerance, and ignores the top byte.
// The default of 3 absorbs rounding in blending and scaling; a tolerance of 0 asks for the exact
// colour.
bool Near(uint32_t got, uint32_t want, int tolerance = 3) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// One expected pixel, in buffer coordinates, for Expect to check with Near.
struct Sample {
    int x, y;
    uint32_t rgb;
};

// A skin of float controls over a white buffer, painted by a Painter.
class PaintTest : public ::testing::Test {
protected:
    // Builds everything a test needs, in dependency order: archive, control tree, fonts,
    // positions, painter, buffer. A failing ASSERT in here ends Load, not the test that called it.
    void Load(const std::string& body, int width = 200, int height = 120) {
        // The quadrant images list their colours as top left, top right, bottom left, bottom
        // right. Bk.png is as large as the window of FullWindowFrame, so it is drawn there at its
        // own size and shrunk in the smaller windows.
        zip_ = test::MakeZip({
            {"Image/Red.png", test::SolidPng(4, 4, 0xFFFF0000)},
            {"Image/Green.png", test::SolidPng(4, 4, 0xFF00FF00)},
            {"Image/Blue.png", test::SolidPng(4, 4, 0xFF0000FF)},
            {"Image/Yellow.png", test::SolidPng(4, 4, 0xFFFFFF00)},
            {"Image/Quad.png", test::QuadrantPng(4, 4, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00)},
            {"Image/Bk.png", test::QuadrantPng(600, 460, 0xFF204060, 0xFF406080, 0xFF6080A0, 0xFF80A0C0), true},
        });
        ASSERT_TRUE(archive_.Open(zip_.data(), zip_.size()));
        std::string error;
        const std::string xml =
            "<Window size=\"" + std::to_string(width) + "," + std::to_string(height) + "\">" + body + "</Window>";
        ASSERT_TRUE(ParseLayout(xml, skin_, error)) << error;
        // Just id 1 is defined, so the skin has no font 0 and Font(-1) must come up with the
        // built-in 12 px default.
        ASSERT_TRUE(
            ParseFonts("<Fonts><Font id=\"1\" name=\"微软雅黑\" size=\"14\" bold=\"true\"/></Fonts>", skin_, error));
        // 96 matches the dpi a new Painter starts with. Layout and painter each hold their own
        // dpi, so a test that changes one has to change the other too.
        LayoutSkin(skin_, 96);
        painter_ = std::make_unique<Painter>(archive_, skin_);
        ASSERT_TRUE(buffer_.Resize(width, height));
    }
    // Paints one frame on a fresh white buffer, so nothing of an earlier frame can satisfy a
    // sample. The default clip is larger than any window used here and cuts nothing off.
    void Paint(const PaintState& state = {}, Rect clip = {0, 0, 100000, 100000}) {
        std::fill(buffer_.Pixels(), buffer_.Pixels() + buffer_.Width() * buffer_.Height(), kWhite);
        painter_->Paint(buffer_.Dc(), *skin_.root, clip, state);
        // GDI may batch drawing calls. The tests read the DIB's memory directly, so the batch has
        // to be finished first or they could see old pixels.
        GdiFlush();
    }
    // Rows are stored top-down without padding: in a 200 pixel wide buffer (5,45) is element 45 *
    // 200 + 5 = 9005. The point must lie inside the buffer, as nothing checks it. The top byte is
    // masked off because it carries no colour.
    uint32_t At(int x, int y) const { return buffer_.Pixels()[y * buffer_.Width() + x] & 0xFFFFFF; }
    // Pixels of a rectangle that differ from the white background.
    int Ink(const Rect& r) const {
        // Right and bottom are exclusive, as in the control rectangles, so neighbouring rectangles
        // share no pixel and their counts can be added.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) != kWhite;
        return n;
    }
    // Points into the tree the painter draws, so a test can change a control's fields and call
    // Paint again without another Load.
    ControlUI* Find(const char* name) { return skin_.root->FindControl(name); }
    // Uses EXPECT so that one run reports every wrong sample. The coordinates print in decimal,
    // the two colours in hex.
    void Expect(const std::string& what, const std::vector<Sample>& samples) const {
        for (const Sample& p : samples)
            EXPECT_TRUE(Near(At(p.x, p.y), p.rgb))
                << what << " at " << p.x << "," << p.y << ": " << std::hex << At(p.x, p.y) << " not " << p.rgb;
    }

    // The order of these members matters: they are destroyed from the bottom up, so the painter
    // goes before the skin and the archive it refers to, and the archive before the bytes it was
    // opened on.
    std::string zip_;
    SkinArchive archive_;
    Skin skin_;
    std::unique_ptr<Painter> painter_;
    BackBuffer buffer_;
};

// Takes the samples as variable arguments because the preprocessor splits braces at their commas;
// __VA_ARGS__ joins them again into one initializer list.
#define EXPECT_SAMPLES(what, ...) Expect(what, {__VA_ARGS__})

TEST_F(PaintTest, BackgroundsImagesBorders) {
    Load(R"(<Control float="true" pos="0,0,40,20" bkcolor="#FF112233"/>
        <Control float="true" pos="40,0,80,20" bkcolor="#80FF0000"/>
        <Control float="true" pos="0,40,40,80" bkimage="Image/Quad.png"/>
        <Control float="true" pos="40,40,80,80" bkimage="Image/Quad.png;corner=2,2,2,2"/>
        <Control float="true" pos="100,0,140,40" bkimage="Image/Red.png;dest=10,10,20,20"/>
        <Control float="true" pos="140,0,180,40" bkcolor="#FF00FF00" bordersize="2" bordercolor="#FF0000FF"/>
        <Control float="true" pos="100,60,140,100" bkcolor="#FF0000FF" borderround="20,20"/>
        <Control float="true" pos="0,20,40,40" bkcolor="#FF00FF00" bordersize="1,1,3,3" bordercolor="#FF0000FF"/>
        <Control float="true" pos="140,60,180,100" bkimage="Image/Missing.png" bkcolor="#FFFFFF00"/>
        <Control float="true" pos="180,0,200,20" bkcolor="#FF000000" visible="false"/>
        <TabLayout float="true" pos="180,40,200,80" selectedid="1">
          <Control bkcolor="#FF000000"/><Control bkimage="Image/Green.png"/>
        </TabLayout>)");
    Paint();
    // The second colour has alpha 0x80 = 128: over white, green and blue become 255 * 127 / 255 =
    // 127 = 0x7F, while red stays 0xFF.
    EXPECT_SAMPLES("bkcolor", {5, 5, 0x112233}, {60, 10, 0xFF7F7F});
    // The 4x4 image fills 40x40 pixels, so each quadrant becomes 20x20. The samples stay well away
    // from the seams at x = 20 and y = 60.
    EXPECT_SAMPLES("stretched", {5, 45, kRed}, {35, 45, kGreen}, {5, 75, kBlue}, {35, 75, kYellow});
    // Corners of 2 use up the whole 4x4 image (2 + 2 = 4). No edge or middle strip is left to
    // stretch, so between the four corner pieces the background stays white.
    EXPECT_SAMPLES("nine-grid", {41, 41, kRed}, {78, 41, kGreen}, {41, 78, kBlue}, {78, 78, kYellow}, {60, 60, kWhite},
                   {60, 41, kWhite});
    // dest counts from the control's own corner: 10,10,20,20 in a control at 100,0 covers x 110 to
    // 119 and y 10 to 19, with 120 and 20 already outside.
    EXPECT_SAMPLES("dest", {115, 15, kRed}, {105, 5, kWhite}, {125, 25, kWhite}, {110, 10, kRed}, {119, 19, kRed},
                   {120, 20, kWhite});
    // The border is drawn inside the control's rectangle: x 140 and 141 are blue, and the fill
    // starts at 142.
    EXPECT_SAMPLES("border", {140, 0, kBlue}, {141, 20, kBlue}, {178, 20, kBlue}, {160, 39, kBlue}, {160, 20, kGreen},
                   {142, 20, kGreen});
    // The sizes are left, top, right, bottom. In the control at 0,20,40,40 the left side is x 0,
    // the right side x 37 to 39, the top y 20 and the bottom y 37 to 39.
    EXPECT_SAMPLES("border sides", {0, 30, kBlue}, {1, 30, kGreen}, {37, 30, kBlue}, {36, 30, kGreen}, {20, 20, kBlue},
                   {20, 21, kGreen}, {20, 37, kBlue}, {20, 36, kGreen});
    // The corner pixels lie outside the curve and stay white, while the middle of the top edge is
    // filled.
    EXPECT_SAMPLES("rounded", {120, 80, kBlue}, {100, 60, kWhite}, {139, 99, kWhite}, {120, 60, kBlue});
    // An image that can't be found must not stop the control's background colour from showing.
    EXPECT_SAMPLES("missing image", {160, 80, kYellow});
    // selectedid counts from 0, so 1 shows the second page; the black first page must leave no
    // trace.
    EXPECT_SAMPLES("hidden and unselected", {190, 10, kWhite}, {190, 60, kGreen});
}

// Which image wins for each state. Disabled beats pushed and hot, pushed beats hot, and a selected
// option uses its selected images. When a state's own image is missing, the control falls back: n
// to its normal image, s to its selected one.
TEST_F(PaintTest, StateImages) {
    Load(R"(<Button name="b" float="true" pos="0,0,20,20" normalimage="Image/Red.png" hotimage="Image/Green.png"
                pushedimage="Image/Blue.png" disabledimage="Image/Yellow.png"/>
        <Button name="n" float="true" pos="20,0,40,20" normalimage="Image/Red.png" hotimage="Image/None.png"/>
        <Option name="o" float="true" pos="40,0,60,20" normalimage="Image/Red.png" selectedimage="Image/Blue.png"
                selectedhotimage="Image/Yellow.png" hotimage="Image/Green.png"/>
        <Option name="s" float="true" pos="60,0,80,20" normalimage="Image/Red.png" selectedimage="Image/Blue.png"
                selected="true"/>)");
    ControlUI* b = Find("b");
    auto* o = Find("o")->As<OptionUI>();
    // The last four columns are the colours expected at the centres of the controls b, n, o and s.
    struct Case {
        const char* what;
        const char* hot;
        const char* pushed;
        bool enabled, selected;
        uint32_t b, n, o, s;
    } cases[] = {
        {"normal", nullptr, nullptr, true, false, kRed, kRed, kRed, kBlue},
        {"hot", "b", nullptr, true, false, kGreen, kRed, kRed, kBlue},
        {"hot fallback", "n", nullptr, true, false, kRed, kRed, kRed, kBlue},
        {"pushed", "b", "b", true, false, kBlue, kRed, kRed, kBlue},
        {"disabled", "b", "b", false, false, kYellow, kRed, kRed, kBlue},
        {"option hot", "o", nullptr, true, false, kRed, kRed, kGreen, kBlue},
        {"option selected", nullptr, nullptr, true, true, kRed, kRed, kBlue, kBlue},
        {"option selected hot", "o", nullptr, true, true, kRed, kRed, kYellow, kBlue},
        {"selected, hot without its image", "s", nullptr, true, true, kRed, kRed, kBlue, kBlue},
    };
    // Each row sets both flags and starts from an empty PaintState, so the rows don't depend on
    // their order.
    for (const Case& c : cases) {
        b->enabled = c.enabled;
        o->selected = c.selected;
        PaintState state;
        state.hot = c.hot ? Find(c.hot) : nullptr;
        state.pushed = c.pushed ? Find(c.pushed) : nullptr;
        Paint(state);
        EXPECT_SAMPLES(c.what, {10, 10, c.b}, {30, 10, c.n}, {50, 10, c.o}, {70, 10, c.s});
    }
    // A button inside a disabled container looks disabled, as it takes no input there.
    b->enabled = true;
    skin_.root->enabled = false;
    Paint();
    EXPECT_SAMPLES("disabled container", {10, 10, kYellow});
}

TEST_F(PaintTest, ProgressForePart) {
    // The fore image is red on its left half, green on its right (top rows): clipped, not squashed.
    Load(R"(<Progress name="p" float="true" pos="0,0,100,10" bkimage="Image/Yellow.png" foreimage="Image/Quad.png"/>)");
    auto* p = Find("p")->As<ProgressUI>();
    // Row 2 lies in the upper half, where the fore image is red up to x = 50 and green beyond. At
    // 50 % the cut falls on that seam and no green shows; an image squashed into 50 pixels would
    // already be green at x = 40.
    const std::vector<Sample> none{{1, 2, kYellow}, {40, 2, kYellow}, {98, 2, kYellow}};
    const std::vector<Sample> half{{1, 2, kRed}, {40, 2, kRed}, {55, 2, kYellow}, {98, 2, kYellow}};
    const std::vector<Sample> full{{1, 2, kRed}, {40, 2, kRed}, {55, 2, kGreen}, {98, 2, kGreen}};
    // An empty range (50 to 50) draws no fore part. The share is measured from the minimum: 20
    // between 10 and 30 is (20 - 10) / (30 - 10), one half.
    struct Case {
        int min, max, value;
        const std::vector<Sample>& samples;
    } cases[] = {
        {0, 100, 0, none}, {0, 100, 50, half}, {0, 100, 100, full}, {50, 50, 50, none}, {10, 30, 20, half},
    };
    for (const Case& c : cases) {
        p->minValue = c.min;
        p->maxValue = c.max;
        p->value = c.value;
        Paint();
        Expect("progress " + std::to_string(c.value), c.samples);
    }
}

// Two limits on painting: the clip passed to Paint, and each container's rectangle for the
// controls inside it. The child's position counts from its parent at 100,50, so it spans 80,30 to
// 180,130 and must be cut to 100,50 to 150,100.
TEST_F(PaintTest, ClipAndParentClip) {
    Load(R"(<Control float="true" pos="0,0,200,120" bkcolor="#FF0000FF"/>
        <VerticalLayout float="true" pos="100,50,150,100">
          <Control float="true" pos="-20,-20,80,80" bkcolor="#FFFF0000"/>
        </VerticalLayout>)");
    Paint({}, {10, 10, 20, 20});
    EXPECT_SAMPLES("clip", {15, 15, kBlue}, {10, 10, kBlue}, {19, 19, kBlue}, {9, 15, kWhite}, {20, 15, kWhite},
                   {15, 20, kWhite}, {120, 70, kWhite});
    Paint();
    // (85,40) and (150,70) lie inside the child but outside its parent, so the blue behind must
    // still show there.
    EXPECT_SAMPLES("parent clip", {100, 50, kRed}, {149, 99, kRed}, {99, 50, kBlue}, {150, 70, kBlue},
                   {120, 100, kBlue}, {85, 40, kBlue});
}

TEST_F(PaintTest, TextInkStaysInsideItsLabel) {
    Load(R"(<Label name="a" float="true" pos="20,20,120,50" text="Hello 快速安装" font="1"/>
        <Label name="b" float="true" pos="20,60,60,80" text="This text is far too long for its label" align="right"/>
        <Label name="c" float="true" pos="20,90,120,110" text="padded" textpadding="200,0,0,0"/>
        <Button name="d" float="true" pos="130,20,190,50" text="灰" enabled="false"/>)");
    Paint();
    // Low minimums, since the exact number of glyph pixels depends on the installed fonts and the
    // smoothing.
    EXPECT_GT(Ink({20, 20, 120, 50}), 20);
    EXPECT_GT(Ink({20, 60, 60, 80}), 20);
    EXPECT_GT(Ink({130, 20, 190, 50}), 5);
    EXPECT_EQ(Ink({20, 90, 120, 110}), 0);  // padded out of its rectangle
    const int all = Ink({0, 0, 200, 120});
    // If the whole buffer holds no more ink than the three labels together, no text ran out of its
    // rectangle, not even the overlong right-aligned one.
    EXPECT_EQ(all, Ink({20, 20, 120, 50}) + Ink({20, 60, 60, 80}) + Ink({130, 20, 190, 50}));
    // The disabled text is grey: no pixel darker than the disabled colour.
    for (int y = 20; y < 50; ++y)
        for (int x = 130; x < 190; ++x) EXPECT_GE(At(x, y) & 0xFF, 0x90u) << x << "," << y;
}

TEST_F(PaintTest, FocusCueOnlyWithShowFocus) {
    Load(R"(<Button name="f" float="true" pos="10,10,70,40" bkcolor="#FF808080"/>
        <Button name="g" float="true" pos="80,10,140,40" bkcolor="#FF808080"/>)");
    PaintState state;
    state.focused = Find("f");
    // Counts columns near the button's top edge, in rows 11 to 13, where something covers the grey
    // fill. The caller passes the left edge of a 60 pixel wide button whose top is at 10.
    auto cueInk = [&](int left) {
        int n = 0;
        for (int x = left + 2; x < left + 58; ++x) n += At(x, 12) != 0x808080;
        for (int x = left; x < left + 60; ++x) n += At(x, 11) != 0x808080 || At(x, 13) != 0x808080;
        return n;
    };
    Paint(state);
    EXPECT_EQ(cueInk(10), 0);
    state.showFocus = true;
    Paint(state);
    EXPECT_GT(cueInk(10), 10);
    EXPECT_EQ(cueInk(80), 0);
    // The cue is an outline; the middle of the button keeps its colour.
    EXPECT_SAMPLES("inside the cue", {40, 25, 0x808080});
}

TEST_F(PaintTest, DpiScalesFontsAndImageDest) {
    Load(R"(<Control float="true" pos="0,0,40,40" bkimage="Image/Red.png;dest=10,10,20,20" bordersize="1"
                bordercolor="#FF0000FF"/>)");
    // Fonts are cached, so equal handles mean the same font. This handle is valid until SetDpi
    // below and is not used after it.
    HFONT base = painter_->Font(-1);
    EXPECT_EQ(painter_->Font(77), base);  // unknown: the default
    EXPECT_NE(painter_->Font(1), base);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(painter_->Font(1), sizeof lf, &lf), static_cast<int>(sizeof lf));
    // A negative lfHeight asks for the character height without internal leading, so -14 is the
    // skin's 14 px at 96 dpi.
    EXPECT_EQ(lf.lfHeight, -14);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    // The name given in the Fonts XML, as UTF-16 code units: this also checks the conversion from
    // UTF-8.
    EXPECT_STREQ(lf.lfFaceName, L"\u5FAE\u8F6F\u96C5\u9ED1");
    painter_->SetDpi(144);
    EXPECT_EQ(painter_->Dpi(), 144);
    // Font is asked again, since SetDpi ends the life of the earlier handles.
    ASSERT_EQ(GetObjectW(painter_->Font(-1), sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -18);  // 12 px at 150 %
    // SetDpi changes what the painter scales itself; the control rectangles follow only with a new
    // layout.
    LayoutSkin(skin_, 144);
    Paint();
    // At 150 % the control is 60x60, dest 10 to 20 becomes 15 to 30, and the border of 1 becomes
    // 1.5, rounded to 2: x 0 and 1 are blue, 2 is white.
    EXPECT_SAMPLES("at 144", {15, 15, kRed}, {29, 29, kRed}, {14, 20, kWhite}, {30, 20, kWhite}, {1, 20, kBlue},
                   {2, 20, kWhite}, {59, 20, kBlue}, {60, 20, kWhite});
}

TEST_F(PaintTest, HighContrastPaintsSystemColoursWithoutImages) {
    Load(R"(<Control float="true" pos="0,0,200,120" bkimage="Image/Bk.png" bkcolor="#FF00FF00"/>
        <Button name="b" float="true" pos="10,10,90,40" text="快速安装" normalimage="Image/Red.png"
                hotimage="Image/Green.png" textcolor="#FFFFFFFF"/>
        <Option name="o" float="true" pos="10,50,90,70" text="选项" selected="true" textpadding="20,0,0,0"
                normalimage="Image/Red.png;dest=0,2,16,18" selectedimage="Image/Blue.png;dest=0,2,16,18"/>
        <Progress name="p" float="true" pos="10,80,110,90" value="50" bkimage="Image/Yellow.png"
                  foreimage="Image/Red.png"/>
        <Button name="BtnClose" float="true" pos="170,0,200,24" normalimage="Image/Red.png"/>)");
    // kMark differs from kBlack by a single step of blue, so an exact comparison can tell the
    // check mark from the black window background.
    constexpr uint32_t kBlack = 0x000000, kFace = 0x282828, kText = 0xFFC800, kCyan = 0x00FFFF, kMark = 0x000001;
    painter_->SetPalette(test::DarkPalette());
    // Pixels of that colour (text is smoothed: near it).
    const auto count = [this](const Rect& r, uint32_t rgb, int tolerance = 0) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += Near(At(x, y), rgb, tolerance);
        return n;
    };
    Paint();
    EXPECT_SAMPLES("window and its frame", {100, 100, kBlack}, {150, 100, kBlack}, {0, 60, kWhite}, {199, 60, kWhite},
                   {100, 0, kWhite}, {100, 119, kWhite});
    EXPECT_SAMPLES("button face and frame", {13, 13, kFace}, {10, 25, kWhite}, {89, 25, kWhite}, {50, 10, kWhite});
    // A tolerance of 100 takes in partly smoothed text pixels but not the face, whose red is 0x28
    // against 0xFF. The rectangle leaves out the white frame.
    EXPECT_GT(count({11, 11, 89, 39}, kText, 100), 10);
    // The box takes the place of the option's image: dest 0,2,16,18 in a control at 10,50 gives x
    // 10 to 25 and y 52 to 67. Beside it there is no button face.
    EXPECT_SAMPLES("check box", {10, 60, kWhite}, {25, 60, kWhite}, {12, 54, kCyan}, {40, 52, kBlack});
    EXPECT_GT(count({11, 53, 25, 67}, kMark), 5);
    EXPECT_GT(count({30, 50, 90, 70}, kWhite, 60), 10);  // its text
    // Half of the 100 pixel wide bar is filled, up to x = 60.
    EXPECT_SAMPLES("progress", {10, 85, kWhite}, {30, 85, kCyan}, {59, 85, kCyan}, {61, 85, kBlack}, {100, 85, kBlack});
    EXPECT_SAMPLES("close glyph: no face", {172, 3, kBlack}, {198, 21, kBlack});
    // Starts one pixel in from each side, because the button touches the window's white frame at
    // the top and right.
    EXPECT_GT(count({171, 1, 199, 23}, kWhite), 10);
    // Scans the whole buffer for any colour that comes from the skin. ASSERT stops at the first
    // hit instead of reporting up to 24000 pixels.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            for (uint32_t skin : {kRed, kGreen, kBlue, kYellow, 0x204060u, 0x406080u, 0x6080A0u, 0x80A0C0u})
                ASSERT_NE(At(x, y), skin) << "a skin colour at " << x << "," << y;

    PaintState state;
    state.hot = Find("b");
    Paint(state);
    EXPECT_SAMPLES("hot button", {13, 13, kCyan}, {10, 25, kWhite});
    EXPECT_GT(count({11, 11, 89, 39}, kMark, 100), 10);
    // Clears hot, so the highlighted face below can come from the focus alone.
    state = {};
    state.focused = Find("b");
    state.showFocus = true;
    Paint(state);
    EXPECT_SAMPLES("focused button", {13, 13, kCyan});
    int cue = 0;
    for (int x = 14; x < 86; ++x) cue += At(x, 12) != kCyan;
    EXPECT_GT(cue, 10) << "the focus cue stays";
    Find("o")->As<OptionUI>()->selected = false;
    Paint();
    EXPECT_SAMPLES("unchecked box", {12, 54, kBlack}, {17, 60, kBlack}, {10, 60, kWhite});
    EXPECT_EQ(count({11, 53, 25, 67}, kMark), 0);

    // Back to the skin: its images again.
    painter_->SetPalette({});
    Paint();
    // The default palette brings the skin back. The option was unselected above, so its normal red
    // image shows and not the blue one.
    EXPECT_SAMPLES("skin again", {150, 100, 0x80A0C0}, {13, 13, kRed}, {12, 54, kRed});
}

// Paints a window with five rows of controls, checks some samples and prints the mean time of a
// frame. The time is reported without a limit, so a slow machine can't fail the test.
TEST_F(PaintTest, FullWindowFrame) {
    std::string body = R"(<VerticalLayout bkimage="Image/Bk.png" inset="20,80,20,20">)";
    for (int i = 0; i < 5; ++i)
        body += R"(<HorizontalLayout height="40"><Button width="200" normalimage="Image/Red.png;corner=1,1,1,1"
                   text="快速安装" textcolor="#FFFFFFFF" align="center"/><Option width="200"
                   normalimage="Image/Green.png;dest=0,12,16,28" selectedimage="Image/Blue.png;dest=0,12,16,28"
                   text="我已阅读并同意" textpadding="20,0,0,0" selected="true"/><Label text="标签" align="right"/>
                   </HorizontalLayout>)";
    body += "</VerticalLayout>";
    Load(body, 600, 460);
    Paint();  // loads images and fonts
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFrames = 20;
    // The timed Paint also refills the buffer with white, so the figure includes writing 600 * 460
    // pixels per frame.
    for (int i = 0; i < kFrames; ++i) Paint();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figure   ] full 600x460 frame: %.2f ms\n", ms / kFrames);
    // The inset puts the first row at y 80. Its option starts at x 220, after the left inset of 20
    // and the 200 wide button, and its image at y 80 + 12 = 92, so (222,100) hits the selected
    // image.
    EXPECT_SAMPLES("frame", {5, 5, 0x204060}, {595, 455, 0x80A0C0}, {25, 85, kRed}, {222, 100, kBlue},
                   {560, 20, 0x406080});
}

}  // namespace
