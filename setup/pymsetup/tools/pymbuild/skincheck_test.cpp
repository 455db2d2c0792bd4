// The skin check on small skins written by the tests: what passes, and the line each fault is reported at.
#include "skincheck.h"
#include "testfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pymbuild {

namespace {

const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="100,80">
  <VerticalLayout bkimage="Image/bk.png">
    <Button name="BtnA" normalimage="Image/b.png;dest=0,0,4,4"
            hotimage="image\B.PNG" pushedimage="" font="1"/>
    <Label font="-1" text="x"/>
  </VerticalLayout>
</Window>
)";

// Defines id 1, the one font id the layout names that has to be there.
const char* kFonts = R"(<Fonts>
  <Font id="1" name="x" size="12"/>
</Fonts>
)";

// A skin that passes: a layout naming two images (one in other letter case and separator), a font, a variant.
void GoodSkin(test::Folder& f) {
    // Every case starts from this skin, so each part must stay free of faults: one slip here would
    // add a line to every expected list.
    f.Write("Layout/Layout.xml", kLayout);
    f.Write("font.xml", kFonts);
    f.Write("Image/bk.png", test::Png(4, 4));
    f.Write("Image/b.png", test::Png(2, 3, 8, 2));
    // No layout names this file; the check finds it as the 150 DPI variant of Image/b.png.
    f.Write("Image/b@150.png", test::Png(3, 5, 8, 2));
    f.Write("images.py", "not python: the check never reads it");
}

// 1027 bytes in parts a file system takes.
const std::string kLongName = [] {
    // Six folders of 170 letters and a slash each, plus the final "f", make 6 * 171 + 1 = 1027
    // bytes, 4 over the limit, while each part stays below the 255 bytes common file systems
    // allow.
    std::string name = "f";
    for (int i = 0; i < 6; ++i) name = std::string(170, 'd') + "/" + name;
    return name;
}();

// Replaces the first occurrence only. When `from` is absent, find gives npos and
// std::string::replace throws, so a case whose text no longer matches the layout fails loudly and
// does not test an unchanged skin.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Each case makes one change to a good skin and compares the whole list of faults, in order, so a
// fault too many fails as surely as one missing.
TEST(SkinCheck, ReportsEachFaultAtItsLine) {
    struct Case {
        const char* what;
        std::function<void(test::Folder&)> change;
        std::vector<std::string> expected;  // "{}" is the skin folder
    };
    const std::vector<Case> cases = {
        {"a good skin", [](test::Folder&) {}, {}},
        {"no layout", [](test::Folder& f) { f.Remove("Layout/Layout.xml"); }, {"{}: no Layout/Layout.xml"}},
        {"the layout in other letter case",
         [](test::Folder& f) {
             // Removed first, so that the layout is there under the new spelling alone, also on a
             // file system that ignores letter case.
             f.Remove("Layout/Layout.xml");
             f.Write("layout/LAYOUT.xml", kLayout);
         },
         {}},
        {"broken XML",
         [](test::Folder& f) { f.Write("Layout/Layout.xml", Replace(kLayout, "<Button", "<Button <")); },
         {"{}/Layout/Layout.xml:4: broken XML: Error parsing start element tag"}},
        {"no <Window> root",
         [](test::Folder& f) { f.Write("Layout/Layout.xml", "\n<Dialog/>"); },
         {"{}/Layout/Layout.xml:2: the root element is <Dialog>, not <Window>"}},
        {"an image missing",
         [](test::Folder& f) { f.Remove("Image/bk.png"); },
         {"{}/Layout/Layout.xml:3: image \"Image/bk.png\" is not in the skin"}},
        {"an image named by a path the archive does not match",
         [](test::Folder& f) { f.Write("Layout/Layout.xml", Replace(kLayout, "Image/bk.png", "./Image/bk.png")); },
         {"{}/Layout/Layout.xml:3: image \"./Image/bk.png\" is not in the skin"}},
        {"an unusable image attribute",
         [](test::Folder& f) { f.Write("Layout/Layout.xml", Replace(kLayout, "dest=0,0,4,4", "dest=0,0,4")); },
         {"{}/Layout/Layout.xml:4: normalimage \"Image/b.png;dest=0,0,4\" is unusable: nothing is drawn for it"}},
        {"the font file missing",
         [](test::Folder& f) { f.Remove("font.xml"); },
         {"{}/Layout/Layout.xml:5: font 1 is named but the skin has no font.xml"}},
        {"a font id missing",
         [](test::Folder& f) { f.Write("font.xml", Replace(kFonts, "id=\"1\"", "id=\"2\"")); },
         {"{}/Layout/Layout.xml:5: font 1 is not in font.xml"}},
        {"a font id that is none",
         [](test::Folder& f) { f.Write("Layout/Layout.xml", Replace(kLayout, "font=\"1\"", "font=\"bold\"")); },
         {"{}/Layout/Layout.xml:5: font \"bold\" is no font id"}},
        {"a broken font file",
         [](test::Folder& f) { f.Write("font.xml", "<Fonts>\n<Font id=\"1\">\n</Fonts>"); },
         {"{}/font.xml:3: broken XML: Start-end tags mismatch"}},
        {"an image that is no PNG",
         [](test::Folder& f) { f.Write("Image/b.png", "GIF89a"); },
         {"{}/Image/b.png: not a PNG image"}},
        {"a damaged DPI variant",
         [](test::Folder& f) { f.Write("Image/b@150.png", test::Png(3, 5).substr(0, 40)); },
         {"{}/Image/b@150.png: a damaged PNG image: it is cut short"}},
        {"names Windows cannot store",
         [](test::Folder& f) {
             // CON is a device name to Windows. BK.png and bk.png can both exist only where the
             // file system tells letter case apart. Capitals sort first, so bk.png is the one
             // reported as the duplicate, and the layout's bk.png resolves to BK.png, a valid
             // image that adds no fault.
             f.Write("Image/CON.png", test::Png(1, 1));
             f.Write("Image/BK.png", test::Png(1, 1));
         },
         {"{}/Image/CON.png: a name Windows cannot store (a device name)",
          "{}/Image/bk.png: the same name to Windows as Image/BK.png (letter case aside)"}},
        {"a name too long for the skin reader",
         [](test::Folder& f) { f.Write(kLongName, ""); },
         {"{}/" + kLongName + ": a name longer than the installer reads from a skin (1023 bytes)"}},
        {"every fault of a skin at once",
         [](test::Folder& f) {
             f.Remove("Image/bk.png");
             f.Remove("font.xml");
             f.Write("Image/b.png", "");
         },
         {"{}/Layout/Layout.xml:3: image \"Image/bk.png\" is not in the skin",
          "{}/Layout/Layout.xml:5: font 1 is named but the skin has no font.xml", "{}/Image/b.png: not a PNG image"}},
    };
    // A fresh folder and fresh diagnostics for each case keep one change from showing up in the
    // next.
    for (const Case& c : cases) {
        test::Folder folder;
        GoodSkin(folder);
        c.change(folder);
        Diagnostics d;
        // Called without `drawn`, so every image the folder lacks is a fault, even one the builder
        // could draw.
        const bool ok = CheckSkin(folder.Path(), d);
        std::vector<std::string> got, expected;
        for (const Diagnostic& line : d.List()) got.push_back(line.Text());
        // The folder's path differs from run to run and is filled in here; each expected text must
        // hold "{}", or Replace throws.
        for (const std::string& e : c.expected) expected.push_back(Replace(e, "{}", folder.Path().generic_string()));
        EXPECT_EQ(got, expected) << c.what;
        // The return value has to agree with the list: true exactly when no fault is expected.
        EXPECT_EQ(ok, expected.empty()) << c.what;
    }
}

// Pins the edges of the filter: the script goes only at the top, caches go at any depth, and a
// file named just ".pyc" stays because it has no name before the extension.
TEST(SkinCheck, TheZipLeavesOutTheImageScriptAndPythonCaches) {
    test::Folder folder;
    // The content does not matter, as SkinFiles decides by name alone; "x" is no valid image,
    // script or font file.
    for (const char* name : {"images.py", "__pycache__/images.cpython-311.pyc", "Image/__pycache__/x", "Image/a.pyc",
                             "Image/images.py", "Image/.pyc", "Image/b.png", "font.xml"})
        folder.Write(name, "x");
    Diagnostics d;
    std::vector<ZipSource> files;
    ASSERT_TRUE(SkinFiles(folder.Path(), d, files));
    std::vector<std::string> names;
    for (const ZipSource& s : files) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Image/.pyc", "Image/b.png", "Image/images.py", "font.xml"}));
}

// One fault and no more: CheckSkin stops when nothing could be listed, so the missing layout is
// not reported on top of the missing folder.
TEST(SkinCheck, AFolderThatIsNone) {
    test::Folder folder;
    Diagnostics d;
    EXPECT_FALSE(CheckSkin(folder.Path() / "absent", d));
    ASSERT_EQ(d.List().size(), 1u);
    EXPECT_EQ(d.List()[0].Text(), (folder.Path() / "absent").generic_string() + ": no such folder");
}

TEST(SkinCheck, TheWallpaperEditionsSkinLayoutReadsWhole) {
    // Its layout and fonts without the images the build draws: every fault left must be a missing image, none of
    // the XML or fonts.
    const std::filesystem::path sample = std::filesystem::path(PYM_SOURCE_DIR) / "tests/e2e/editions/wallpaper/skin";
    const test::Folder skin;
    std::filesystem::create_directories(skin.Path() / "Layout");
    std::filesystem::copy_file(sample / "Layout/Layout.xml", skin.Path() / "Layout/Layout.xml");
    std::filesystem::copy_file(sample / "font.xml", skin.Path() / "font.xml");
    Diagnostics d;
    // The result is not tested, since the missing images make it false in any case; what counts is
    // which faults are listed.
    CheckSkin(skin.Path(), d);
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(d.Empty());
    // A broken layout, a wrong root or an unknown font has another message and would fail here.
    for (const Diagnostic& line : d.List()) EXPECT_NE(line.message.find("\" is not in the skin"), std::string::npos);
}

TEST(SkinCheck, TheBuilderDrawsWhatTheFolderLacks) {
    // The wallpaper edition's layout without its images: with the drawing, only the images of no drawing are
    // missing, and the zip holds the drawn ones beside the folder's own, which win.
    const std::filesystem::path sample = std::filesystem::path(PYM_SOURCE_DIR) / "tests/e2e/editions/wallpaper/skin";
    test::Folder skin;
    std::filesystem::create_directories(skin.Path() / "Layout");
    std::filesystem::copy_file(sample / "Layout/Layout.xml", skin.Path() / "Layout/Layout.xml");
    std::filesystem::copy_file(sample / "font.xml", skin.Path() / "font.xml");
    // The one image the folder brings itself, to show below that it is neither listed for drawing
    // nor lost from the zip.
    skin.Write("Image/BtnClose.png", test::Png(32, 24));
    Diagnostics d;
    std::vector<std::string> drawn;
    // Still false with `drawn` given: the two Complete images have no drawing, so they remain
    // faults, now with the longer message.
    EXPECT_FALSE(CheckSkin(skin.Path(), d, &drawn));
    std::vector<std::string> missing;
    for (const Diagnostic& line : d.List()) missing.push_back(line.message);
    EXPECT_EQ(missing, (std::vector<std::string>{
                           "image \"Image/Complete1.png\" is not in the skin (nor one the builder draws)",
                           "image \"Image/Complete2.png\" is not in the skin (nor one the builder draws)"}));
    // A DPI variant is listed although the check was given no such file, which shows that the list
    // goes beyond the paths in the layout.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Image/InstallBk1@200.png"), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "Image/BtnClose.png"), drawn.end()) << "the folder's own";
    std::vector<ZipSource> images;
    ASSERT_TRUE(DrawSkinImages(skin.Path(), {"Image/BtnInstall.png"}, Look{}, d, images));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "Image/BtnInstall.png");
    // Holds the builder's own drawing to the same check that a skin's files must pass.
    EXPECT_EQ(PngProblem(*images[0].bytes), "");
    Look withLogo;
    // A file that exists and can be read but is no PNG, so the fault comes from decoding the logo
    // and not from reading it.
    withLogo.logo = skin.Path() / "font.xml";
    Diagnostics logo;
    // The failed call also empties `images`, which is why the button is drawn again before
    // packing.
    EXPECT_FALSE(DrawSkinImages(skin.Path(), {"Image/IconSmall.png"}, withLogo, logo, images));
    ASSERT_EQ(logo.List().size(), 1u);
    EXPECT_EQ(logo.List()[0].message, "the logo: not a PNG image");
    std::vector<uint8_t> zip;
    // Separate from `d`, which already holds the faults of the missing images.
    Diagnostics packing;
    ASSERT_TRUE(DrawSkinImages(skin.Path(), {"Image/BtnInstall.png"}, Look{}, packing, images));
    ASSERT_TRUE(PackSkin(skin.Path(), ZipTime{}, packing, zip, images));
    // A zip stores its entry names uncompressed, so searching the raw bytes is enough to see that
    // both the drawn image and the folder's own are in it.
    const std::string bytes(zip.begin(), zip.end());
    EXPECT_NE(bytes.find("Image/BtnInstall.png"), std::string::npos);
    EXPECT_NE(bytes.find("Image/BtnClose.png"), std::string::npos);
}

// Covers the accepted colour types and interlacing, then the faults in chunks, header and image
// data, each with the exact message. Png's last argument names the fault to build in.
TEST(SkinCheck, PngImagesAsTheToolkitDrawsThem) {
    using test::Png;
    // The cuts below count on its layout: 8 bytes of signature, 25 of IHDR (12 + 13), then the
    // image data. 8 + 25 + 12 + 2 leaves 14 bytes of the next chunk, enough for the 12-byte
    // minimum but not for its data. Dropping the last 12 bytes removes the empty IEND whole.
    const std::string good = Png(5, 3);
    struct Case {
        const char* what;
        std::string bytes;
        std::string problem;  // empty: the image passes
    };
    // Some cases depend on the order of the checks. IHDr fails by its CRC because that is tested
    // before the chunk's place. 8192 x 4096 has both sides within 16384 but 33554432 pixels, twice
    // the 16777216 allowed. The 1 x 1 interlaced image has pixels in one pass of seven.
    const std::vector<Case> cases = {
        {"RGBA", good, ""},
        {"grey, 1 bit", Png(9, 2, 1, 0), ""},
        {"RGB, 16 bits", Png(3, 3, 16, 2), ""},
        {"palette", Png(4, 4, 4, 3), ""},
        {"interlaced", Png(11, 7, 8, 6, true), ""},
        {"interlaced, smaller than a pass", Png(1, 1, 8, 6, true), ""},
        {"no signature", "\x89PNG\r\n", "not a PNG image"},
        {"JPEG", "\xFF\xD8\xFF\xE0", "not a PNG image"},
        {"a chunk cut short", good.substr(0, 8 + 25 + 12 + 2), "a damaged PNG image: a chunk is cut short"},
        {"without its end", good.substr(0, good.size() - 12), "a damaged PNG image: it is cut short"},
        {"a bad CRC", Replace(good, "IHDR", "IHDr"), "a damaged PNG image: chunk IHDr fails its CRC"},
        {"a chunk before the header", Png(2, 2, 8, 6, false, "tEXt"),
         "a damaged PNG image: it does not start with its header (IHDR)"},
        {"no pixels", Png(0, 4), "a PNG image without pixels"},
        {"too wide", Png(16385, 1),
         "16385 x 1 pixels: larger than the installer draws (16384 a side, 16 Mi pixels in all)"},
        {"too many pixels", Png(8192, 4096),
         "8192 x 4096 pixels: larger than the installer draws (16384 a side, 16 Mi pixels in all)"},
        {"a bad bit depth", Png(2, 2, 4, 6), "a damaged PNG image: an invalid colour type and bit depth"},
        {"a palette image without one", Png(2, 2, 8, 3, false, "noPLTE"),
         "a damaged PNG image: a palette image without a palette"},
        {"image data cut short", Png(4, 4, 8, 6, false, "short"),
         "a damaged PNG image: its image data is shorter than the image"},
        {"image data too long", Png(4, 4, 8, 6, false, "long"),
         "a damaged PNG image: its image data is longer than the image"},
        {"an unknown row filter", Png(4, 4, 8, 6, false, "filter"),
         "a damaged PNG image: a row of its image data has an unknown filter type"},
        {"no image data", Png(4, 4, 8, 6, false, "noIDAT"), "a damaged PNG image: it has no image data"},
        {"an unknown critical chunk", Png(4, 4, 8, 6, false, "CRIT"),
         "a PNG image with an unknown critical chunk CRIT"},
    };
    for (const Case& c : cases) EXPECT_EQ(PngProblem(c.bytes), c.problem) << c.what;
}

}  // namespace

}  // namespace pymbuild
