// The portable skin reading: the description tree with its offsets, lines, references, fonts and the path rule.
#include "skinparse.h"

#include <gtest/gtest.h>

using namespace pym::uikit;

namespace {

// Lines of the named attributes (element.attribute), in document order.
std::vector<std::string> AttributeLines(std::string_view text, const SkinXmlNode& node) {
    std::vector<std::string> out;
    for (const SkinXmlNode& child : node.children) {
        // An element comes out before its own attributes, and its children follow, for example
        // "Button@2", "Button.text@3".
        out.push_back(child.name + "@" + std::to_string(LineAt(text, child.offset)));
        for (const SkinXmlAttribute& a : child.attributes)
            out.push_back(child.name + "." + a.name + "@" + std::to_string(LineAt(text, a.offset)));
        for (const std::string& s : AttributeLines(text, child)) out.push_back(s);
    }
    return out;
}

TEST(SkinParse, ElementsAndAttributesKeepTheirLines) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"plain",
         "<Window size=\"1,2\">\n  <Button\n    text=\"a\" name='b'/>\n</Window>",
         {"Window@1", "Window.size@1", "Button@2", "Button.text@3", "Button.name@3"}},
        {"CRLF and a BOM",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Window>\r\n<Label\r\n font=\"1\"/></Window>",
         {"Window@2", "Label@3", "Label.font@4"}},
        {"a value that looks like an attribute",
         "<Window>\n<Label text=\"bkimage='x'\"\n bkimage=\"y\" tooltip=\"a\nb\"\n userdata=\"u\"/></Window>",
         {"Window@1", "Label@2", "Label.text@2", "Label.bkimage@3", "Label.tooltip@3", "Label.userdata@5"}},
        {"spaces around =",
         "<Window>\n<Label text = \"a\"\n\tname\n=\n'b'/></Window>",
         {"Window@1", "Label@2", "Label.text@2", "Label.name@3"}},
        {"comments and text dropped",
         "<!-- a\n-->\n<Window>text<!--x--><Control/>\n</Window>",
         {"Window@3", "Control@3"}},
    };
    for (const Case& c : cases) {
        SkinXmlNode doc;
        SkinXmlError error;
        // ASSERT and not EXPECT, because the line list of a failed parse would only add noise to
        // the reported error.
        ASSERT_TRUE(ParseSkinXml(c.text, doc, error)) << c.what << ": " << error.description;
        EXPECT_EQ(AttributeLines(c.text, doc), c.lines) << c.what;
    }
}

TEST(SkinParse, ErrorsGiveTheirOffset) {
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {{"<Window>\n<Label>\n</Window>", 3}, {"this is <not xml", 1}, {"", 1}, {"<a/>\n\n<b", 3}};
    for (const Case& c : cases) {
        SkinXmlNode doc;
        SkinXmlError error;
        EXPECT_FALSE(ParseSkinXml(c.text, doc, error)) << c.text;
        EXPECT_FALSE(error.description.empty()) << c.text;
        EXPECT_EQ(LineAt(c.text, error.offset), c.line) << c.text;
    }
}

TEST(SkinParse, DeepNestingIsCutNotRecursedInto) {
    std::string text;
    // 5000 levels is far past the parser's limit of 64 kept levels, yet the text is well formed,
    // so parsing has to succeed and only the description is cut.
    for (int i = 0; i < 5000; ++i) text += "<a>";
    for (int i = 0; i < 5000; ++i) text += "</a>";
    SkinXmlNode doc;
    SkinXmlError error;
    ASSERT_TRUE(ParseSkinXml(text, doc, error)) << error.description;
    int depth = 0;
    // Each element has at most one child here, so following the first child measures the whole
    // depth. The document is not counted, which leaves the 64 elements.
    for (const SkinXmlNode* n = &doc; n->FirstChild(); n = n->FirstChild()) ++depth;
    EXPECT_EQ(depth, 64);
}

TEST(SkinParse, LayoutReferencesImagesAndFontsInDocumentOrder) {
    // The dest setting must come back as part of the raw value, the empty hotimage must still be
    // listed, and text must not be. The outer Button comes before the nested Progress.
    const std::string text =
        "<Window>\n<Button normalimage=\"Image/a.png;dest=0,0,1,1\" font=\"2\" text=\"x\"/>\n"
        "<VerticalLayout bkimage=\"Image/b.png\">\n<Progress foreimage=\"f.png\" hotimage=\"\"/></VerticalLayout>"
        "</Window>";
    SkinXmlNode doc;
    SkinXmlError error;
    ASSERT_TRUE(ParseSkinXml(text, doc, error));
    std::vector<std::string> got;
    // The trailing number is the line of the attribute, not of its element, worked out from the
    // offset in the reference.
    for (const SkinReference& r : LayoutReferences(doc))
        got.push_back(std::string(r.kind == SkinReference::Kind::Image ? "image " : "font ") + r.element + "." +
                      r.attribute + "=" + r.value + "@" + std::to_string(LineAt(text, r.offset)));
    const std::vector<std::string> expected = {"image Button.normalimage=Image/a.png;dest=0,0,1,1@2",
                                               "font Button.font=2@2", "image VerticalLayout.bkimage=Image/b.png@3",
                                               "image Progress.foreimage=f.png@4", "image Progress.hotimage=@4"};
    EXPECT_EQ(got, expected);
}

TEST(SkinParse, FontsAsTheToolkitReadsThem) {
    struct Case {
        const char* text;
        std::vector<int> ids;
        size_t warnings;
    };
    // The first case warns once each for the repeated id 1, the font without an id and <Other>.
    // The second has no wrapper, and its id 2000 is clamped to 1000 with one warning. An empty
    // wrapper is no fault and gives no warning.
    const Case cases[] = {
        {"<Fonts><Font id=\"1\"/><Font id=\"1\" size=\"3\"/><Font name=\"x\"/><Other/></Fonts>", {1}, 3},
        {"<Font id=\"4\"/><Font id=\"2000\"/>", {4, 1000}, 1},
        {"<Fonts/>", {}, 0},
    };
    for (const Case& c : cases) {
        SkinXmlNode doc;
        SkinXmlError error;
        ASSERT_TRUE(ParseSkinXml(c.text, doc, error)) << c.text;
        std::vector<FontInfo> fonts;
        std::vector<std::string> warnings;
        ReadFonts(doc, fonts, warnings);
        std::vector<int> ids;
        for (const FontInfo& f : fonts) ids.push_back(f.id);
        EXPECT_EQ(ids, c.ids) << c.text;
        // Only the number of warnings is compared, so their wording can change freely.
        EXPECT_EQ(warnings.size(), c.warnings) << c.text;
    }
}

TEST(SkinParse, PathKeyFoldsAsciiLettersAndSeparatorsOnly) {
    EXPECT_EQ(SkinPathKey("Image\\Bk.PNG"), "image/bk.png");
    // Letters outside ASCII keep their case, so two names that differ only in such a letter stay
    // different keys.
    EXPECT_EQ(SkinPathKey("Ä/Ω.png"), "Ä/Ω.png");
    // Relative parts are not resolved: "./a" and "a" are different keys.
    EXPECT_EQ(SkinPathKey("./a"), "./a");
}

}  // namespace
