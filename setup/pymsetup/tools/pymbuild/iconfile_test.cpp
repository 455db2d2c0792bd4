// Icon files as icon resources: what is refused, the group directory, and a group replacing the stub's icon.
#include "iconfile.h"

#include <gtest/gtest.h>

#include "lebytes.h"
#include "tests/testpe.h"

namespace pymbuild {
namespace {

// Builds small icon files in memory and checks parsing, the group directory and the replacement of
// a group in a PE image. Png and Bitmap make image data that is just complete enough to be
// recognised, and Ico wraps it with a header and entries whose offsets fit the data. The refusal
// test damages one good file at known offsets. The last test prepares an image with two groups
// that share an icon, then follows what AddTo removes, keeps and refuses.
struct Picture {
    uint8_t size;
    std::vector<uint8_t> data;
};

// Only the 8-byte signature makes this a PNG to the parser; the extra bytes vary the size, so that
// images can be told apart.
std::vector<uint8_t> Png(size_t extra) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(png.size() + extra, 0x50);
    return png;
}

std::vector<uint8_t> Bitmap(uint8_t size) {
    ByteWriter w;
    // Header size, width and height; the height is doubled because an icon's bitmap counts the
    // rows of pixels and of mask together.
    for (uint32_t field : {40u, uint32_t{size}, 2u * size}) w.Put<uint32_t>(field);
    w.Put<uint16_t>(1);
    w.Put<uint16_t>(32);
    // The fields so far take 16 bytes; the rest of the 40-byte header is zero.
    w.Align(40);
    // Four bytes per pixel, then four mask bytes per row: size 16 gives 1024 + 64 = 1088 bytes
    // after the header.
    w.Put(std::vector<uint8_t>(size * size * 4 + size * 4, 0x42));
    return w.Take();
}

std::vector<uint8_t> Ico(const std::vector<Picture>& pictures) {
    ByteWriter w;
    w.Put<uint16_t>(0);
    w.Put<uint16_t>(1);
    w.Put<uint16_t>(static_cast<uint16_t>(pictures.size()));
    // Image data starts after the header and the entries, at 38 for two pictures, and follows in
    // the order of the entries.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * pictures.size());
    for (const Picture& p : pictures) {
        for (uint8_t b : {p.size, p.size, uint8_t{0}, uint8_t{0}}) w.Put<uint8_t>(b);
        w.Put<uint16_t>(1);
        w.Put<uint16_t>(32);
        w.Put<uint32_t>(static_cast<uint32_t>(p.data.size()));
        w.Put<uint32_t>(offset);
        offset += static_cast<uint32_t>(p.data.size());
    }
    for (const Picture& p : pictures) w.Put(p.data);
    return w.Take();
}

TEST(IconFile, RefusesWhatIsNoIcon) {
    // Image 1 starts at 38 and image 2 directly after it at the end of the file, so dropping one
    // byte cuts image 2 alone.
    const std::vector<uint8_t> good = Ico({{48, Bitmap(48)}, {0, Png(100)}});
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 1);
    // Offsets are written as sums: 6 is the header, 16 an entry, and within an entry 8 is the data
    // size and 12 the data offset. So 6 + 16 + 8 is the size of image 2, and 6 + 32 the first byte
    // of image 1.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {{}, "not an icon file: no icon header"},
        {testpe::Changed(good, 0, {1}), "not an icon file: no icon header"},
        {testpe::Changed(good, 2, {2}), "a cursor file, not an icon"},
        {testpe::Changed(good, 2, {7}), "not an icon file: no icon header"},
        {testpe::Changed(good, 4, {0}), "the icon file holds no images"},
        {testpe::Changed(good, 4, {0xFF, 0xFF}), "truncated icon file: its directory is cut off"},
        {cut, "icon image 2 lies outside the file"},
        {testpe::Changed(good, 6 + 16 + 8, {0, 0, 0, 0}), "icon image 2 lies outside the file"},  // no bytes
        {testpe::Changed(good, 6 + 8, {0xFF, 0xFF, 0xFF, 0xFF}), "icon image 1 lies outside the file"},
        {testpe::Changed(good, 6 + 12, {0xF0, 0xFF, 0xFF, 0xFF}), "icon image 1 lies outside the file"},
        {testpe::Changed(good, 6 + 32, {'G', 'I', 'F', '8'}), "icon image 1 is neither PNG nor a bitmap"},
        {testpe::Changed(good, 6 + 32 + 40 * 0 + Bitmap(48).size(), {0x89, 'X'}),
         "icon image 2 is neither PNG nor a bitmap"},
    };
    for (const auto& [bytes, reason] : cases) {
        std::string error;
        EXPECT_FALSE(IconFile::Parse(bytes, error)) << reason;
        EXPECT_EQ(error, reason);
    }
    // The undamaged file must parse, or the refusals above would prove nothing about the single
    // change made in them.
    std::string error;
    EXPECT_TRUE(IconFile::Parse(good, error)) << error;
}

TEST(IconFile, GroupNamesEachImageByItsId) {
    const std::vector<uint8_t> bitmap = Bitmap(16), png = Png(300);
    std::string error;
    const auto icon = IconFile::Parse(Ico({{16, bitmap}, {0, png}}), error);
    ASSERT_TRUE(icon) << error;
    ASSERT_EQ(icon->Images().size(), 2u);
    EXPECT_EQ(icon->Images()[0].data, bitmap);
    EXPECT_EQ(icon->Images()[1].data, png);
    // Starting at 5 rather than 1 shows that the ids come from the argument and count up: 5 and 6.
    const std::vector<uint8_t> group = icon->GroupBytes(5);
    ByteWriter expected;
    for (uint16_t field : {0, 1, 2}) expected.Put<uint16_t>(field);
    for (uint8_t b : {16, 16, 0, 0}) expected.Put<uint8_t>(b);
    expected.Put<uint16_t>(1);
    expected.Put<uint16_t>(32);
    expected.Put<uint32_t>(static_cast<uint32_t>(bitmap.size()));
    expected.Put<uint16_t>(5);
    // A 256-pixel image keeps its size byte 0 in the group, just as it stood in the file.
    for (uint8_t b : {0, 0, 0, 0}) expected.Put<uint8_t>(b);
    expected.Put<uint16_t>(1);
    expected.Put<uint16_t>(32);
    expected.Put<uint32_t>(static_cast<uint32_t>(png.size()));
    expected.Put<uint16_t>(6);
    EXPECT_EQ(group, expected.Take());
}

TEST(IconFile, ReplacesTheStubsIconGroup) {
    testpe::Options o;
    o.sections.push_back({".text", std::vector<uint8_t>(0x100, 0xC3), testpe::kCode});
    std::string error;
    auto stub = PeImage::Parse(testpe::Build(o), error);
    ASSERT_TRUE(stub) << error;
    // The stub's icon: group 128 of three images, 1..3, in language 1033; another group shares image 3.
    const auto old_icon = IconFile::Parse(Ico({{48, Bitmap(48)}, {32, Bitmap(32)}, {16, Bitmap(16)}}), error);
    ASSERT_TRUE(old_icon) << error;
    for (uint16_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(stub->SetResource(rt::kIcon, id, 1033, old_icon->Images()[id - 1].data, error));
    ASSERT_TRUE(stub->SetResource(rt::kGroupIcon, 128, 1033, old_icon->GroupBytes(1), error));
    // This group's only image has id 3, which makes icon 3 shared with group 128.
    ASSERT_TRUE(stub->SetResource(rt::kGroupIcon, 200, 1033,
                                  IconFile::Parse(Ico({{16, Bitmap(16)}}), error)->GroupBytes(3), error));
    // Written and parsed again so that AddTo works on resources read from a file, as it would with
    // a real stub.
    auto written = stub->Write(error);
    ASSERT_TRUE(written) << error;
    auto image = PeImage::Parse(*written, error);
    ASSERT_TRUE(image) << error;

    const auto icon = IconFile::Parse(Ico({{0, Png(64)}}), error);
    ASSERT_TRUE(icon) << error;
    // The new icon has one image, so only id 1 is set, while the old group named 1, 2 and 3.
    ASSERT_TRUE(icon->AddTo(*image, 128, 1, error)) << error;
    const PeImage::Names& icons = image->Resources().at(ResId(rt::kIcon));
    ASSERT_EQ(icons.size(), 2u);  // 2 went with the old group; 3 stays, group 200 still names it
    // Language 1033 is taken over from the old group, although AddTo is given none.
    EXPECT_EQ(icons.at(ResId(1)).at(1033), Png(64));
    EXPECT_EQ(icons.count(ResId(3)), 1u);
    EXPECT_EQ(image->Resources().at(ResId(rt::kGroupIcon)).at(ResId(128)).at(1033), icon->GroupBytes(1));

    // A copy, not a reference: it must keep the old state for the comparison after the refused
    // call.
    const PeImage::Tree before = image->Resources();
    EXPECT_FALSE(icon->AddTo(*image, 128, 3, error));
    EXPECT_EQ(error, "icon 3 belongs to icon group 200");
    EXPECT_EQ(image->Resources(), before);  // refused before anything changed
    EXPECT_FALSE(icon->AddTo(*image, "", 1, error));
    EXPECT_EQ(error, "resource name \"\": empty");
    EXPECT_FALSE(icon->AddTo(*image, 128, 0, error));
    EXPECT_EQ(error, "icon ids from 0 do not fit 1..65535");
    // With two images the second would need id 65536, although the first id is itself valid.
    const auto two = IconFile::Parse(Ico({{0, Png(1)}, {0, Png(2)}}), error);
    ASSERT_TRUE(two) << error;
    EXPECT_FALSE(two->AddTo(*image, 128, 65535, error));
    EXPECT_EQ(error, "icon ids from 65535 do not fit 1..65535");
}

}  // namespace
}  // namespace pymbuild
