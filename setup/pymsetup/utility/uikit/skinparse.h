// The skin's portable reading: XML into a description tree, the names its layout refers to, the archive's name rule.
#pragma once

#include "controls.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pym::uikit {

// The layout the window opens and the fonts every layout shares, by their archive paths.
constexpr const char* kLayoutPath = "Layout/Layout.xml";
constexpr const char* kFontsPath = "font.xml";
// The uninstaller's window, in the same archive (optional: without it the uninstaller keeps its boxes).
constexpr const char* kUninstallLayoutPath = "Layout/Uninstall.xml";

// One attribute or element as written; offsets are bytes into the parsed text (LineAt turns them into lines).
struct SkinXmlAttribute {
    std::string name, value;
    size_t offset = 0;
};

struct SkinXmlNode {
    std::string name;  // empty for the document
    size_t offset = 0;
    std::vector<SkinXmlAttribute> attributes;
    std::vector<SkinXmlNode> children;  // elements only: text, comments and declarations are dropped

    // The first child element (of a document: its root element); null when there is none.
    const SkinXmlNode* FirstChild() const { return children.empty() ? nullptr : &children.front(); }
};

struct SkinXmlError {
    size_t offset = 0;
    std::string description;  // pugixml's text
};

// Parses UTF-8 XML (as the toolkit always has: pugixml, default options) into `document`, whose children are the
// top-level elements. False with `error` set when the text is no XML.
bool ParseSkinXml(std::string_view text, SkinXmlNode& document, SkinXmlError& error);
// The 1-based line of a byte offset in `text`.
int LineAt(std::string_view text, size_t offset);

// The key an archive path is looked up by: ASCII letters in lower case, '\\' as '/'; nothing else changes.
std::string SkinPathKey(std::string_view path);

// An image attribute: "path" or "path;dest=l,t,r,b;corner=l,t,r,b" (96-DPI pixels), or "path;smooth=true".
struct ImageRef {
    std::string path;
    bool hasDest = false;
    Rect dest;
    bool hasCorner = false;
    Edges corner;
    bool smooth = false;  // a soft picture stored small: stretched smoothly to the place it fills, any DPI
};
// False for an empty path or an unusable setting (then nothing is drawn).
bool ParseImageRef(std::string_view text, ImageRef& out);
// The variant name of an image for a dpi: "Image/Bk.png" at 144 is "Image/Bk@150.png".
std::string DpiVariantPath(std::string_view path, int dpi);
// The DPIs above 96 a window snaps to, the ones whose variants the toolkit looks for.
constexpr int kVariantDpis[] = {120, 144, 168, 192};
// Larger images are refused before any pixel memory is taken.
constexpr long long kMaxImagePixels = 16ll << 20;
constexpr int kMaxImageSide = 16384;

// The attributes that name an image of the skin.
constexpr const char* kImageAttributes[] = {"bkimage",       "normalimage",   "hotimage",         "pushedimage",
                                            "disabledimage", "selectedimage", "selectedhotimage", "foreimage"};
bool IsImageAttribute(std::string_view name);

// An image or font a layout element names, where it is written.
struct SkinReference {
    enum class Kind { Image, Font };
    Kind kind = Kind::Image;
    std::string element, attribute, value;
    size_t offset = 0;  // of the attribute
};
// Every image attribute and `font` attribute of every element below `node`, in document order.
std::vector<SkinReference> LayoutReferences(const SkinXmlNode& node);

struct FontInfo {
    int id = 0;
    std::string name;
    int size = 12;
    bool bold = false, italic = false, underline = false;
};
// The fonts of a font document (<Fonts><Font .../>...</Fonts>, or <Font> elements at the top); the first of a
// repeated id wins. What is ignored or clamped is one line in `warnings` each.
void ReadFonts(const SkinXmlNode& document, std::vector<FontInfo>& fonts, std::vector<std::string>& warnings);

}  // namespace pym::uikit
