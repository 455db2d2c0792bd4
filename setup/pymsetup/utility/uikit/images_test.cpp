// ImageCache: premultiplied decoding, DPI variants (exact or larger, scaled down) and scaled images, missing and
// corrupt entries.
#include "images.h"
#include "testpng.h"
#include "testzip.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pym::uikit;

namespace {

uint32_t Pixel(const Image& image, int x, int y) {
    return static_cast<const uint32_t*>(image.bits)[static_cast<size_t>(y) * image.width + x];
}

// Each channel within `tolerance` of the expected one.
bool Near(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        zip_ = test::MakeZip({
            {"Image/Half.png", test::MakePng(2, 1, {0x80FF0000, 0xFF00FF00})},
            {"Image/Fade.png", test::AlphaGradientPng(16, 2, 0x0000FF), true},
            {"Image/Bk.png", test::SolidPng(4, 4, 0xFFFF0000)},
            {"Image/Bk@150.png", test::SolidPng(6, 6, 0xFF0000FF)},
            {"Image/Big.png", test::SolidPng(4, 4, 0xFFFF0000)},
            {"Image/Big@200.png", test::SolidPng(8, 8, 0xFF00FF00)},
            {"Image/Big@150.png", test::SolidPng(6, 6, 0xFF0000FF).substr(0, 40)},  // damaged: passed over
            {"Image/Sharp.png", test::SolidPng(8, 8, 0xFFFF0000)},
            {"Image/Sharp@200.png", test::QuadrantPng(16, 16, 0xFF00FFFF, 0xFFFF00FF, 0xFF000000, 0xFFFFFFFF)},
            {"Image/Quad.png", test::QuadrantPng(8, 8, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00)},
            {"Image/Broken.png", test::SolidPng(4, 4, 0xFFFF0000).substr(0, 40)},
            {"Image/Text.png", "not an image at all"},
            {"Image/Ramp.png", test::MakePng(2, 2, {0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF0000FF})},
        });
        ASSERT_TRUE(archive_.Open(zip_.data(), zip_.size()));
    }
    std::string zip_;
    SkinArchive archive_;
};

TEST_F(ImageCacheTest, DecodesPremultipliedTopDown) {
    ImageCache cache(archive_);
    const Image* half = cache.Get("Image/Half.png", 96);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->width, 2);
    EXPECT_EQ(half->height, 1);
    EXPECT_NE(half->bitmap, nullptr);
    EXPECT_TRUE(Near(Pixel(*half, 0, 0), 0x80800000)) << std::hex << Pixel(*half, 0, 0);
    EXPECT_EQ(Pixel(*half, 1, 0), 0xFF00FF00u);
    const Image* fade = cache.Get("image\\fade.png", 96);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(Pixel(*fade, 0, 1) >> 24, 0u);
    EXPECT_EQ(Pixel(*fade, 15, 1), 0xFF0000FFu);
    const uint32_t mid = Pixel(*fade, 8, 0);
    EXPECT_TRUE(Near(mid, (mid >> 24) * 0x01000001u & 0xFF0000FFu)) << std::hex << mid;  // blue == alpha
    EXPECT_EQ(cache.Get("Image/Half.png", 96), half);                                    // cached
}

TEST_F(ImageCacheTest, DpiVariantOrScaledImage) {
    EXPECT_EQ(DpiVariantPath("Image/Bk.png", 144), "Image/Bk@150.png");
    EXPECT_EQ(DpiVariantPath("Image.d/Bk", 120), "Image.d/Bk@125");
    ImageCache cache(archive_);
    struct Case {
        const char* path;
        int dpi;
        int size;
        uint32_t topLeft, bottomRight;
    } cases[] = {
        {"Image/Bk.png", 96, 4, 0xFFFF0000, 0xFFFF0000},
        {"Image/Bk.png", 144, 6, 0xFF0000FF, 0xFF0000FF},   // the skin's own @150 image
        {"Image/Bk.png", 120, 5, 0xFF0000FF, 0xFF0000FF},   // no @125: the @150 one scaled down
        {"Image/Bk.png", 168, 7, 0xFFFF0000, 0xFFFF0000},   // nothing above: the base scaled up
        {"Image/Big.png", 192, 8, 0xFF00FF00, 0xFF00FF00},  // @200 as it is
        {"Image/Big.png", 144, 6, 0xFF00FF00, 0xFF00FF00},  // the damaged @150 passed over for @200
        {"Image/Big.png", 120, 5, 0xFF00FF00, 0xFF00FF00},
        {"Image/Big.png", 72, 3, 0xFFFF0000, 0xFFFF0000},  // below 96 the base is the larger one
        {"Image/Quad.png", 144, 12, 0xFFFF0000, 0xFFFFFF00},
        {"Image/Sharp.png", 120, 10, 0xFF00FFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const Image* image = cache.Get(c.path, c.dpi);
        ASSERT_NE(image, nullptr) << c.path << " " << c.dpi;
        EXPECT_EQ(image->width, c.size) << c.path << " " << c.dpi;
        EXPECT_EQ(image->height, c.size) << c.path << " " << c.dpi;
        EXPECT_TRUE(Near(Pixel(*image, 0, 0), c.topLeft)) << c.path << " " << c.dpi << std::hex << Pixel(*image, 0, 0);
        EXPECT_TRUE(Near(Pixel(*image, c.size - 1, c.size - 1), c.bottomRight))
            << c.path << " " << c.dpi << std::hex << Pixel(*image, c.size - 1, c.size - 1);
    }
    // Scaled with filtering (up from the base, down from a variant), the quadrants keep their colours away from
    // the seams.
    const Image* quad = cache.Get("Image/Quad.png", 144);
    EXPECT_TRUE(Near(Pixel(*quad, 10, 1), 0xFF00FF00, 4)) << std::hex << Pixel(*quad, 10, 1);
    EXPECT_TRUE(Near(Pixel(*quad, 1, 10), 0xFF0000FF, 4)) << std::hex << Pixel(*quad, 1, 10);
    const Image* sharp = cache.Get("Image/Sharp.png", 168);
    ASSERT_NE(sharp, nullptr);
    EXPECT_EQ(sharp->width, 14);
    EXPECT_TRUE(Near(Pixel(*sharp, 12, 1), 0xFFFF00FF, 4)) << std::hex << Pixel(*sharp, 12, 1);
    EXPECT_TRUE(Near(Pixel(*sharp, 1, 12), 0xFF000000, 4)) << std::hex << Pixel(*sharp, 1, 12);
    cache.Clear();
    EXPECT_EQ(cache.Get("Image/Bk.png", 144)->width, 6);
}

TEST_F(ImageCacheTest, StretchedImagesAreSmoothAtAnySize) {
    ImageCache cache(archive_);
    // Black to blue, left to right: stretched, the ramp runs evenly between the two pixel centres and holds beyond.
    const Image* ramp = cache.GetStretched("Image/Ramp.png", 16, 3);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->width, 16);
    EXPECT_EQ(ramp->height, 3);
    int last = -1;
    for (int x = 0; x < 16; ++x) {
        const int blue = static_cast<int>(Pixel(*ramp, x, 1) & 0xFF);
        EXPECT_GE(blue, last) << x;
        if (last >= 0) EXPECT_LE(blue - last, 40) << x;  // no step: a ramp, not two halves
        EXPECT_EQ(Pixel(*ramp, x, 1) >> 24, 0xFFu) << x;
        last = blue;
    }
    EXPECT_EQ(Pixel(*ramp, 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(*ramp, 15, 2), 0xFF0000FFu);
    EXPECT_TRUE(Near(Pixel(*ramp, 8, 1), 0xFF000080, 20)) << std::hex << Pixel(*ramp, 8, 1);
    // Premultiplied colours blend without dark fringes; each size is cached on its own.
    const Image* fade = cache.GetStretched("Image/Fade.png", 32, 4);
    ASSERT_NE(fade, nullptr);
    const uint32_t mid = Pixel(*fade, 16, 2);
    EXPECT_TRUE(Near(mid, (mid >> 24) * 0x01000001u & 0xFF0000FFu)) << std::hex << mid;
    EXPECT_EQ(cache.GetStretched("Image/Ramp.png", 16, 3), ramp);
    EXPECT_NE(cache.GetStretched("Image/Ramp.png", 8, 3), ramp);
    for (const char* path : {"Image/None.png", "Image/Broken.png", ""})
        EXPECT_EQ(cache.GetStretched(path, 8, 8), nullptr) << path;
    EXPECT_EQ(cache.GetStretched("Image/Ramp.png", 0, 8), nullptr);
    EXPECT_EQ(cache.GetStretched("Image/Ramp.png", kMaxImageSide, kMaxImageSide), nullptr);
}

TEST_F(ImageCacheTest, MissingOrCorruptEntriesGiveNull) {
    ImageCache cache(archive_);
    for (const char* path : {"Image/None.png", "Image/Broken.png", "Image/Text.png", ""}) {
        for (int dpi : {96, 144}) EXPECT_EQ(cache.Get(path, dpi), nullptr) << path << " " << dpi;
    }
    EXPECT_NE(cache.Get("Image/Bk.png", 96), nullptr);
}

TEST_F(ImageCacheTest, PrefetchedImagesAreTheOnesGetDecodes) {
    ImageCache cache(archive_);
    cache.Prefetch({"Image/Bk.png", "Image/None.png", "Image/Quad.png"}, 144);
    const Image* bk = cache.Get("Image/Bk.png", 144);  // waits for the thread, then takes its result
    ASSERT_NE(bk, nullptr);
    EXPECT_EQ(bk->width, 6);  // the @150 variant, as Get would choose
    EXPECT_TRUE(Near(Pixel(*bk, 0, 0), 0xFF0000FF));
    EXPECT_EQ(cache.Get("Image/None.png", 144), nullptr);
    EXPECT_EQ(cache.Get("Image/Quad.png", 144)->width, 12);
    EXPECT_EQ(cache.Get("Image/Bk.png", 96)->width, 4);  // another dpi: decoded on its own
    cache.Prefetch({"Image/Half.png"}, 96);
    cache.Clear();                           // waits for the thread; nothing is left
    cache.Prefetch({"Image/Half.png"}, 96);  // destroyed with a prefetch running: waits for it
}

TEST_F(ImageCacheTest, CachesOutliveEachOther) {
    // GDI+ stays started while any cache lives and starts again for a later one.
    auto first = std::make_unique<ImageCache>(archive_);
    {
        ImageCache second(archive_);
        EXPECT_NE(second.Get("Image/Bk.png", 96), nullptr);
    }
    EXPECT_NE(first->Get("Image/Bk.png", 96), nullptr);
    first.reset();
    ImageCache third(archive_);
    EXPECT_NE(third.Get("Image/Quad.png", 96), nullptr);
}

}  // namespace
