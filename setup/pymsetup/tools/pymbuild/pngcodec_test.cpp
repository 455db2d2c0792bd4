// The PNG writer and reader: each colour type written reads back as it was, and the reader takes every PNG form.
#include "pngcodec.h"

#include <gtest/gtest.h>

#include "skincheck.h"
#include "testfolder.h"

namespace pymbuild {
namespace {

// An image whose pixels come from f(x, y) -> {r, g, b, a}.
template <typename F>
RgbaImage Make(uint32_t w, uint32_t h, F f) {
    // Widening w to size_t first keeps the product from wrapping in 32 bits. The bytes start at
    // zero and the loop overwrites them all.
    RgbaImage image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> p = f(x, y);
            // Row-major, 4 bytes a pixel: in a 16-wide image x = 3, y = 2 lands at (2 * 16 + 3) *
            // 4 = 140.
            std::copy(p.begin(), p.end(), &image.pixels[(size_t(y) * w + x) * 4]);
        }
    return image;
}

TEST(EncodePng, EachKindReadsBackAsItWas) {
    const struct {
        const char* name;
        RgbaImage image;
        int colourType;  // what the writer chose
    } cases[] = {
        {"few colours, translucent: a palette",
         Make(16, 16,
              [](uint32_t x, uint32_t y) {
                  // 16 reds by 16 alphas make 256 pairs, right at the palette's limit. Row 0 has
                  // alpha 0, so once its reds are dropped 15 * 16 + 1 = 241 colours remain.
                  return std::array<uint8_t, 4>{uint8_t(x * 16), 0, 0, uint8_t(y * 17)};
              }),
         3},
        {"many colours, opaque: RGB",
         Make(300, 40,
              [](uint32_t x, uint32_t y) {
                  // x wraps at 256, so columns 256 to 299 repeat the first 44. The 256 * 40 =
                  // 10240 colours left are still far too many for a palette.
                  return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y * 6), 7, 255};
              }),
         2},
        {"many colours, translucent: RGBA",
         Make(70, 70,
              [](uint32_t x, uint32_t y) {
                  // All 4900 pixels differ. Alpha runs from 0 at the first pixel to 138 at the
                  // last, so one pixel is invisible and its blue of 1 must come back as 0.
                  return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 1, uint8_t(x + y)};
              }),
         6},
        {"a large smooth background",
         Make(400, 300,
              [](uint32_t x, uint32_t y) {
                  // Halving gives 2 by 2 squares of one colour, 200 * 150 = 30000 colours in all.
                  return std::array<uint8_t, 4>{uint8_t(x / 2), uint8_t(y / 2), 90, 255};
              }),
         2},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> png = EncodePng(c.image);
        const std::string bytes(png.begin(), png.end());
        EXPECT_EQ(PngProblem(bytes), "") << c.name;
        ASSERT_GT(png.size(), 26u);
        // Byte 25 is IHDR's colour type: 8 signature bytes, 4 of length, 4 of chunk type, 4 each
        // of width and height and 1 of bit depth come before it.
        EXPECT_EQ(png[25], c.colourType) << c.name;
        RgbaImage back;
        std::string problem;
        ASSERT_TRUE(DecodePng(bytes, back, problem)) << c.name << ": " << problem;
        EXPECT_EQ(back.width, c.image.width);
        EXPECT_EQ(back.height, c.image.height);
        // Invisible pixels keep no colour.
        RgbaImage expected = c.image;
        for (size_t i = 0; i < expected.pixels.size(); i += 4)
            if (expected.pixels[i + 3] == 0) std::fill(&expected.pixels[i], &expected.pixels[i + 4], 0);
        EXPECT_EQ(back.pixels, expected.pixels) << c.name;
        EXPECT_EQ(EncodePng(c.image), png) << c.name << ": the same bytes again";
    }
}

TEST(DecodePng, EveryColourTypeDepthAndInterlace) {
    // The fixtures' images are all zeros: black, and opaque unless the type has alpha; the palette's entries 0x7F.
    const struct {
        unsigned depth, colour;
        bool interlaced;
        std::array<uint8_t, 4> pixel;
    } cases[] = {
        {1, 0, false, {0, 0, 0, 255}},       {4, 0, true, {0, 0, 0, 255}},       {8, 0, false, {0, 0, 0, 255}},
        {16, 0, false, {0, 0, 0, 255}},      {8, 2, true, {0, 0, 0, 255}},       {16, 2, false, {0, 0, 0, 255}},
        {2, 3, false, {127, 127, 127, 255}}, {8, 3, true, {127, 127, 127, 255}}, {8, 4, false, {0, 0, 0, 0}},
        {16, 4, false, {0, 0, 0, 0}},        {8, 6, true, {0, 0, 0, 0}},         {16, 6, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::to_string(c.depth) + "-bit type " + std::to_string(c.colour) + (c.interlaced ? " interlaced" : "");
        RgbaImage image;
        std::string problem;
        // A width of 13 leaves the last byte of a row part-filled at low depths (13 one-bit pixels
        // take 2 bytes, 3 bits unused), and 13 by 9 puts pixels in all seven interlace passes.
        ASSERT_TRUE(DecodePng(test::Png(13, 9, c.depth, c.colour, c.interlaced), image, problem)) << what << problem;
        ASSERT_EQ(image.width, 13u);
        ASSERT_EQ(image.height, 9u);
        for (size_t i = 0; i < image.pixels.size(); i += 4)
            ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), &image.pixels[i])) << what << " at " << i / 4;
    }
    RgbaImage image;
    std::string problem;
    // At 8-bit RGBA a 4 by 4 image unpacks to 4 * (1 + 16) = 68 bytes, one filter byte leading
    // each row.
    EXPECT_FALSE(DecodePng(test::Png(4, 4, 8, 6, false, "short"), image, problem));
    EXPECT_EQ(problem, "a damaged PNG image: its image data is shorter than the image");
    // Six bytes, fewer than the 8-byte PNG signature. The reused string must now hold this reason
    // and not the previous one.
    EXPECT_FALSE(DecodePng("GIF89a", image, problem));
    EXPECT_EQ(problem, "not a PNG image");
}

}  // namespace
}  // namespace pymbuild
