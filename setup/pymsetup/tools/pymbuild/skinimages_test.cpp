// The drawn skin images: colour parsing, which images are drawn for a layout, their pixels, size and bytes.
#include "skinimages.h"

#include <gtest/gtest.h>

#include "skincheck.h"

namespace pymbuild {
namespace {

// Checks the drawn skin images from input to pixels: which colour texts parse, which archive paths
// are drawn for a layout, and what the PNGs hold. Pixel tests go through Drawn, which makes an
// image, checks and decodes it, and leaves the result to At and ExpectNear. Colours get a slack
// chosen for each point, while sizes are compared exactly. The last test compares the raw PNG
// bytes instead.
TEST(ParseColour, OnlyHashAndSixHexDigits) {
    const struct {
        const char* text;
        std::optional<Rgb> colour;
    } cases[] = {
        {"#2F6FED", Rgb{0x2F, 0x6F, 0xED}},
        {"#2f6fed", Rgb{0x2F, 0x6F, 0xED}},
        {"#000000", Rgb{0, 0, 0}},
        {"#FFFFFF", Rgb{255, 255, 255}},
        {"2F6FED", std::nullopt},
        {"#2F6FE", std::nullopt},
        {"#2F6FEDD", std::nullopt},
        {"#2F6FEG", std::nullopt},
        {"", std::nullopt},
        {"# 2F6FE", std::nullopt},
        {"#FFF", std::nullopt},
        {"#-1FFFF", std::nullopt},
    };
    // The rows with a blank, a minus sign or a G are seven characters long like a good one, so a
    // length check alone would pass them; a parser such as strtoul would even take the blank and
    // the sign.
    for (const auto& c : cases) EXPECT_EQ(ParseColour(c.text), c.colour) << c.text;
}

TEST(ImagesToDraw, NamedAndMissingWithTheirVariantsAndCompanions) {
    EXPECT_TRUE(DrawsImage("Image/BtnInstall.png"));
    EXPECT_TRUE(DrawsImage("image\\btninstall.PNG"));
    EXPECT_TRUE(DrawsImage("Image/BkViewInit@200.png"));
    EXPECT_FALSE(DrawsImage("Image/BkViewInit@150.png"));  // the toolkit scales @200 down at 120 to 168 DPI
    EXPECT_FALSE(DrawsImage("Image/BtnInstall@200.png"));  // small images: the toolkit scales them
    EXPECT_FALSE(DrawsImage("Image/Complete1.png"));
    EXPECT_FALSE(DrawsImage("Image/Mine.png"));
    // BtnInstall is named twice but must come out once. Check is dropped because the folder has it
    // in another letter case, and BkViewInit loses only the @200 variant already present.
    // InstallBk0 grows to four entries: itself, InstallBk1 and the @200 of both. The comparison
    // covers the order too.
    const std::vector<std::string> named = {"Image/BkViewInit.png", "Image/BtnInstall.png", "Image/InstallBk0.png",
                                            "Image/BtnInstall.png", "Image/Mine.png",       "Image/Check.png"};
    EXPECT_EQ(
        ImagesToDraw(named, {"Image/check.png", "Image/BkViewInit@200.png"}),
        (std::vector<std::string>{"Image/BkViewInit.png", "Image/BtnInstall.png", "Image/InstallBk0.png",
                                  "Image/InstallBk0@200.png", "Image/InstallBk1.png", "Image/InstallBk1@200.png"}));
    // The author's own background: none of its variants is drawn.
    EXPECT_EQ(ImagesToDraw({"Image/BkViewInit.png"}, {"Image/BkViewInit.png"}), std::vector<std::string>{});
}

RgbaImage Drawn(const std::string& path, const Look& look, const RgbaImage* logo = nullptr) {
    const std::vector<uint8_t> png = DrawImage(path, look, logo);
    const std::string bytes(png.begin(), png.end());
    // gtest's ASSERT macros need a void function, so a bad PNG is only recorded here and the
    // caller still gets the image.
    EXPECT_EQ(PngProblem(bytes), "") << path;
    RgbaImage image;
    std::string problem;
    EXPECT_TRUE(DecodePng(bytes, image, problem)) << problem;
    return image;
}

// Four bytes a pixel, row after row: (20, 28) in a 216 wide image starts at byte (28 * 216 + 20) *
// 4 = 24272. Nothing checks the range, and the pointer is good only while the image lives.
const uint8_t* At(const RgbaImage& image, uint32_t x, uint32_t y) { return &image.pixels[(y * image.width + x) * 4]; }

// Within `slack` of a colour on each channel.
void ExpectNear(const uint8_t* pixel, Rgb colour, int slack, const std::string& what) {
    EXPECT_NEAR(pixel[0], colour.r, slack) << what;
    EXPECT_NEAR(pixel[1], colour.g, slack) << what;
    EXPECT_NEAR(pixel[2], colour.b, slack) << what;
}

TEST(DrawImage, TheLooksColoursWhereTheyBelong) {
    Look look;
    look.accent = {0x10, 0xB9, 0x81};
    look.accent2 = {0x0D, 0x94, 0x88};
    look.hero = {{0x00, 0x96, 0x88}, {0x60, 0xC4, 0x78}};
    look.background = {0xF8, 0xFA, 0xFC};
    const RgbaImage button = Drawn("Image/BtnInstall.png", look);
    // ASSERT ends the test on a wrong size, before At could index outside the pixels.
    ASSERT_EQ(button.width, 216u);
    ASSERT_EQ(button.height, 38u);
    // The accents differ most in green, 185 against 148: with a slack of 12 the ranges 173 to 197
    // and 136 to 160 don't overlap, so swapped ends would fail.
    ExpectNear(At(button, 20, 28), look.accent, 12, "the button's left");
    ExpectNear(At(button, 196, 28), look.accent2, 12, "the button's right");
    EXPECT_EQ(At(button, 0, 0)[3], 0) << "a round end";
    const RgbaImage init = Drawn("Image/BkViewInit.png", look);
    ASSERT_EQ(init.width, 600u);
    ASSERT_EQ(init.height, 460u);
    ExpectNear(At(init, 2, 2), look.hero[0], 24, "the band's top left");
    ExpectNear(At(init, 300, 440), look.background, 0, "the body");
    EXPECT_EQ(At(init, 300, 440)[3], 255);
    const RgbaImage big = Drawn("Image/BkViewInit@200.png", look);
    EXPECT_EQ(big.width, 1200u);
    EXPECT_EQ(big.height, 920u);
    // The temporary image lives to the end of the full expression, so the pointer from At stays
    // valid inside ExpectNear.
    ExpectNear(At(Drawn("Image/Checked.png", look), 2, 8), look.accent, 16, "a checked box");
    ExpectNear(At(Drawn("Image/Check.png", look), 8, 8), look.background, 0, "an empty box");

    // With the band image behind the views, they leave the band to it; the band image holds the ramp, small.
    look.band = true;
    const RgbaImage over = Drawn("Image/BkViewInit.png", look);
    EXPECT_EQ(At(over, 2, 2)[3], 0) << "the band shows through";
    EXPECT_EQ(At(over, 300, 440)[3], 255);
    ExpectNear(At(over, 300, 440), look.background, 0, "the body");
    EXPECT_EQ(At(over, 300, 104)[3], 255) << "the mark stays in the view";
    const RgbaImage band = Drawn(kBandImage, look);
    EXPECT_EQ(band.width, 75u);
    EXPECT_EQ(band.height, 41u);
    ExpectNear(At(band, 0, 0), look.hero[0], 24, "the ramp's start");
    EXPECT_EQ(At(band, 37, 20)[3], 255);
}

TEST(DrawImage, TheLogoInTheMarkTile) {
    RgbaImage logo;
    logo.width = logo.height = 40;
    logo.pixels.resize(40 * 40 * 4);
    for (size_t i = 0; i < logo.pixels.size(); i += 4) {
        logo.pixels[i] = 250, logo.pixels[i + 1] = 20, logo.pixels[i + 2] = 30, logo.pixels[i + 3] = 255;
    }
    const Look look;
    const RgbaImage with = Drawn("Image/IconSmall.png", look, &logo);
    ExpectNear(At(with, 16, 16), {250, 20, 30}, 2, "the logo at the tile's middle");
    const RgbaImage without = Drawn("Image/IconSmall.png", look);
    // The logo's green is 20, so a value above 100 shows that no logo colour is left at this
    // point.
    EXPECT_GT(At(without, 16, 16)[1], 100) << "the emblem is no red";
}

TEST(DrawImage, TheSameLookGivesTheSameBytes) {
    Look look;
    EXPECT_EQ(DrawImage("Image/InstallBk0@200.png", look, nullptr),
              DrawImage("Image/InstallBk0@200.png", look, nullptr));
    EXPECT_NE(DrawImage("Image/InstallBk0.png", look, nullptr), DrawImage("Image/InstallBk1.png", look, nullptr));
    look.accent = {1, 2, 3};
    EXPECT_NE(DrawImage("Image/BtnInstall.png", look, nullptr), DrawImage("Image/BtnInstall.png", Look{}, nullptr));
    EXPECT_TRUE(DrawImage("Image/Mine.png", look, nullptr).empty());
}

}  // namespace
}  // namespace pymbuild
