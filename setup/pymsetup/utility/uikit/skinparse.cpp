// Reads skin XML with pugixml into a plain description (no Windows, no trace): the engine and the builder share it.
#include "skinparse.h"

#include <pugixml.hpp>

#include <algorithm>

namespace pym::uikit {

namespace {

// Deeper elements are dropped: the layout cuts controls far above this, and the tree stays shallow to copy and free.
constexpr int kMaxXmlDepth = 64;

// The four characters that XML counts as white space.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offsets of an element's attributes, found by walking its start tag from the element's name (pugixml keeps
// offsets of nodes only). The tag is well formed: pugixml accepted it.
void AttributeOffsets(std::string_view text, size_t nameOffset, std::vector<SkinXmlAttribute>& attributes) {
    // The name ends at white space, '/' or '>', so a tag without attributes stops here as well.
    size_t i = nameOffset;
    while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    // Relies on the attributes being in source order, one for each name="value" in the tag. For
    // `Button x="1" y='2'` with the name at 0, the name ends at 6, x gets 7, its value closes at
    // 11 and y gets 13.
    for (SkinXmlAttribute& a : attributes) {
        while (i < text.size() && IsXmlSpace(text[i])) ++i;
        a.offset = std::min(i, text.size());
        while (i < text.size() && text[i] != '=') ++i;
        while (i < text.size() && text[i] != '"' && text[i] != '\'') ++i;
        // The attributes not reached keep the offset they came with, which is their element's.
        if (i >= text.size()) return;
        // Only the same kind of quote closes the value, so text="bkimage='x'" is skipped as one
        // value and its inside is not taken for an attribute.
        const char quote = text[i++];
        while (i < text.size() && text[i] != quote) ++i;
        ++i;
    }
}

// Copies the elements below `from` into `to`, one call per level. The document's children are at
// depth 1; elements at depth 64 are still stored with their attributes, but their children are
// not.
void Describe(const pugi::xml_node& from, SkinXmlNode& to, std::string_view text, int depth) {
    for (const pugi::xml_node& child : from.children()) {
        if (child.type() != pugi::node_element) continue;
        // The reference stays valid through the recursion, which appends to node.children and not
        // to to.children.
        SkinXmlNode& node = to.children.emplace_back();
        node.name = child.name();
        // offset_debug is negative when pugixml has no position. The element then gets 0 and its
        // attributes are not searched for, since the walk would start at the wrong place.
        const ptrdiff_t offset = child.offset_debug();
        node.offset = offset > 0 ? static_cast<size_t>(offset) : 0;
        for (const pugi::xml_attribute& a : child.attributes())
            node.attributes.push_back({a.name(), a.value(), node.offset});
        if (offset > 0) AttributeOffsets(text, node.offset, node.attributes);
        if (depth < kMaxXmlDepth) Describe(child, node, text, depth + 1);
    }
}

// Strips spaces and tabs only. The result is a view into the caller's characters and must not
// outlive them.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Where(const SkinXmlNode& n) { return "<" + n.name + ">"; }

// Visits an element's attributes before its children, which gives document order. The attributes
// of `node` itself are not looked at, so a caller passes the document or a parent. Empty values
// are collected too.
void CollectReferences(const SkinXmlNode& node, std::vector<SkinReference>& out) {
    for (const SkinXmlNode& child : node.children) {
        for (const SkinXmlAttribute& a : child.attributes) {
            if (IsImageAttribute(a.name))
                out.push_back({SkinReference::Kind::Image, child.name, a.name, a.value, a.offset});
            else if (a.name == "font")
                out.push_back({SkinReference::Kind::Font, child.name, a.name, a.value, a.offset});
        }
        CollectReferences(child, out);
    }
}

}  // namespace

bool ParseSkinXml(std::string_view text, SkinXmlNode& document, SkinXmlError& error) {
    // Cleared before parsing, so a failed parse leaves an empty document and not the previous one.
    document = SkinXmlNode{};
    pugi::xml_document doc;
    const pugi::xml_parse_result r =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        error = {r.offset > 0 ? static_cast<size_t>(r.offset) : 0, r.description()};
        return false;
    }
    Describe(doc, document, text, 1);
    return true;
}

int LineAt(std::string_view text, size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    return 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
}

// Stored names and requested paths must both pass through here, or a lookup misses. The bytes of
// non-ASCII UTF-8 characters lie outside A to Z and stay whole.
std::string SkinPathKey(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// `out` is reset first, but a false result can leave it partly filled, so callers must not use it
// then. A setting given twice takes its last value.
bool ParseImageRef(std::string_view text, ImageRef& out) {
    out = ImageRef{};
    size_t semi = text.find(';');
    out.path = std::string(Trim(text.substr(0, semi)));
    if (out.path.empty()) return false;
    // `semi` is the separator before the setting about to be read. For "Image/a.png;dest=0,0,10,5"
    // it is 11; dropping 12 characters leaves the dest setting, the next search finds no ';', and
    // the loop ends after that setting.
    while (semi != std::string_view::npos) {
        text.remove_prefix(semi + 1);
        semi = text.find(';');
        const std::string_view setting = Trim(text.substr(0, semi));
        // Lets a trailing or doubled ';' pass.
        if (setting.empty()) continue;
        const size_t eq = setting.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view key = Trim(setting.substr(0, eq)), value = Trim(setting.substr(eq + 1));
        int v[4];
        bool clamped = false;  // a value out of range is as unusable as one that is no number
        if (key == "dest") {
            // The order is left, top, right, bottom. Equal sides are accepted, reversed ones are
            // not.
            if (!ParseInts(value, 4, -kMaxCoord, kMaxCoord, v, &clamped) || clamped || v[2] < v[0] || v[3] < v[1])
                return false;
            out.dest = {v[0], v[1], v[2], v[3]};
            out.hasDest = true;
        } else if (key == "corner") {
            // Edge widths start at 0, unlike dest, whose coordinates may be negative.
            if (!ParseInts(value, 4, 0, kMaxCoord, v, &clamped) || clamped) return false;
            out.corner = {v[0], v[1], v[2], v[3]};
            out.hasCorner = true;
        } else if (key == "smooth") {
            if (!ParseBool(value, out.smooth)) return false;
        } else {
            return false;
        }
    }
    return !(out.smooth && out.hasCorner);  // a smooth stretch has no fixed edges
}

std::string DpiVariantPath(std::string_view path, int dpi) {
    // Adding 48, half of 96, rounds to the nearest percent: 120 gives 125, 168 gives 175, and 110
    // gives 115 where plain division would give 114.
    const int percent = (dpi * 100 + 48) / 96;
    const size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension. "a.b/c" at 144 becomes "a.b/c@150", with the
    // suffix at the end.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) dot = path.size();
    std::string out(path.substr(0, dot));
    out += '@';
    out += std::to_string(percent);
    out += path.substr(dot);
    return out;
}

bool IsImageAttribute(std::string_view name) {
    // `name` is a string_view, so this compares characters and not pointers; case matters.
    return std::find(std::begin(kImageAttributes), std::end(kImageAttributes), name) != std::end(kImageAttributes);
}

std::vector<SkinReference> LayoutReferences(const SkinXmlNode& node) {
    std::vector<SkinReference> out;
    CollectReferences(node, out);
    return out;
}

void ReadFonts(const SkinXmlNode& document, std::vector<FontInfo>& fonts, std::vector<std::string>& warnings) {
    const SkinXmlNode* holder = &document;
    // A first element other than <Font> is taken as the wrapper whatever its name, and elements
    // beside it are not read. With <Font> first, or no element at all, the document itself is the
    // list.
    if (const SkinXmlNode* top = document.FirstChild(); top && top->name != "Font") holder = top;
    for (const SkinXmlNode& node : holder->children) {
        if (node.name != "Font") {
            warnings.push_back("font.xml: " + Where(node) + " ignored");
            continue;
        }
        FontInfo f;
        bool hasId = false;
        for (const SkinXmlAttribute& a : node.attributes) {
            const std::string_view n = a.name, v = a.value;
            bool ok = true, clamped = false;
            // The last id attribute decides hasId. A clamped id still counts: "2000" is stored as
            // 1000 with one warning.
            if (n == "id")
                ok = hasId = ParseInt(v, 0, 1000, f.id, &clamped);
            else if (n == "name")
                f.name = v;
            else if (n == "size")
                ok = ParseInt(v, 1, kMaxFontSize, f.size, &clamped);
            else if (n == "bold")
                ok = ParseBool(v, f.bold);
            else if (n == "italic")
                ok = ParseBool(v, f.italic);
            else if (n == "underline")
                ok = ParseBool(v, f.underline);
            else
                warnings.push_back("font.xml: unknown attribute " + std::string(n) + " ignored");
            if (!ok)
                warnings.push_back("font.xml: " + std::string(n) + "=\"" + std::string(v) + "\" unusable, ignored");
            else if (clamped)
                warnings.push_back("font.xml: " + std::string(n) + " clamped");
        }
        if (!hasId) {
            warnings.push_back("font.xml: <Font> without a usable id ignored");
            continue;
        }
        // `fonts` is not cleared on entry, so fonts the caller already put there also win over a
        // repeated id.
        if (std::any_of(fonts.begin(), fonts.end(), [&f](const FontInfo& e) { return e.id == f.id; })) {
            warnings.push_back("font.xml: font id " + std::to_string(f.id) + " repeated, the first kept");
            continue;
        }
        fonts.push_back(std::move(f));
    }
}

}  // namespace pym::uikit
