// Builds the window settings, the fonts and the control tree from the skin's XML documents as skinparse reads them.
#include "skin.h"

#include "debugtrace.h"
#include "skinparse.h"
#include "textconv.h"

namespace pym::uikit {

namespace {

// `line` is UTF-8 and goes to the trace as wide text. The trace comes first because the move into
// skin.warnings then leaves `line` without its text.
void Warn(Skin& skin, std::string line) {
    DebugTrace(L"uikit: %ls\r\n", Utf8ToWide(line).c_str());
    skin.warnings.push_back(std::move(line));
}

std::string Where(const SkinXmlNode& n) { return "<" + n.name + ">"; }

bool LoadXml(SkinXmlNode& doc, std::string_view xml, std::string& error) {
    SkinXmlError e;
    if (!ParseSkinXml(xml, doc, e)) {
        error = "XML error at offset " + std::to_string(e.offset) + ": " + e.description;
        return false;
    }
    return true;
}

// Each attribute is parsed inside its own branch condition, so an unusable value falls through the
// rest of the chain with `ok` false. With size="a,b" no later branch matches, and the check after
// the chain reports it as unusable while width and height keep their values.
void ReadWindow(const SkinXmlNode& w, Skin& skin) {
    WindowInfo& info = skin.window;
    for (const SkinXmlAttribute& a : w.attributes) {
        const std::string_view n = a.name, v = a.value;
        int p[4];
        bool clamped = false, ok = true;
        if (n == "size" && (ok = ParseInts(v, 2, 0, kMaxCoord, p, &clamped))) {
            info.width = p[0];
            info.height = p[1];
        } else if (n == "mininfo" && (ok = ParseInts(v, 2, 0, kMaxCoord, p, &clamped))) {
            info.minWidth = p[0];
            info.minHeight = p[1];
        } else if (n == "caption" && (ok = ParseInts(v, 4, 0, kMaxCoord, p, &clamped))) {
            info.caption = {p[0], p[1], p[2], p[3]};
        } else if (n == "roundcorner" && (ok = ParseInts(v, 2, 0, 1000, p, &clamped))) {
            info.roundX = p[0];
            info.roundY = p[1];
        } else if (n == "shadow") {
            ok = ParseBool(v, info.shadow);
        } else if (n != "size" && n != "mininfo" && n != "caption" && n != "roundcorner") {
            Warn(skin, "<Window> unknown attribute " + std::string(n) + " ignored");
            continue;
        }
        if (!ok)
            Warn(skin, "<Window> " + std::string(n) + "=\"" + std::string(v) + "\" unusable, ignored");
        else if (clamped)
            Warn(skin, "<Window> " + std::string(n) + " clamped");
    }
}

// Walks the children in document order and calls itself for containers. Each `continue` comes
// before that call, so skipping an element drops its whole subtree with one warning.
void ReadControls(const SkinXmlNode& parentNode, ContainerUI& parent, int depth, Skin& skin) {
    for (const SkinXmlNode& node : parentNode.children) {
        if (node.name == "Font") {
            Warn(skin, "<Font> inside the layout ignored (fonts come from font.xml)");
            continue;
        }
        std::unique_ptr<ControlUI> control = CreateControl(node.name);
        if (!control) {
            Warn(skin, "unknown control " + Where(node) + " ignored with its children");
            continue;
        }
        // Counted before the depth check, so a control cut for its depth still uses up one of the
        // kMaxLayoutControls places; unknown elements and <Font> do not.
        if (++skin.controlCount > kMaxLayoutControls) {
            Warn(skin, Where(node) + " past " + std::to_string(kMaxLayoutControls) + " controls cut");
            continue;
        }
        // The children of <Window> are at depth 1, so depth 32 is the last one kept and a control
        // at depth 33 is cut.
        if (depth > kMaxLayoutDepth) {
            Warn(skin, Where(node) + " nested deeper than " + std::to_string(kMaxLayoutDepth) + " levels cut");
            continue;
        }
        for (const SkinXmlAttribute& a : node.attributes) {
            std::string note;
            switch (control->SetAttribute(a.name, a.value, &note)) {
                case AttrResult::Set:
                    // A value can be set and still carry a note, for example when a number was
                    // clamped.
                    if (!note.empty()) Warn(skin, Where(node) + " " + note);
                    break;
                case AttrResult::BadValue: Warn(skin, Where(node) + " " + note + ", ignored"); break;
                case AttrResult::Unknown:
                    Warn(skin, Where(node) + " unknown attribute " + a.name + " kept");
                    control->unknownAttributes.emplace_back(a.name, a.value);
                    break;
            }
        }
        // The parent takes ownership here, so from now on the control is reached only through the
        // returned pointer.
        ControlUI* added = parent.Add(std::move(control));
        if (ContainerUI* box = added->As<ContainerUI>()) {
            ReadControls(node, *box, depth + 1, skin);
        } else if (!node.children.empty()) {
            Warn(skin, Where(node) + " is no container: its children ignored");
        }
    }
}

}  // namespace

// The result points into `fonts`, so it is valid only until that vector changes. Null when no font
// has the id.
const FontInfo* Skin::Font(int id) const {
    for (const FontInfo& f : fonts)
        if (f.id == id) return &f;
    return nullptr;
}

// Resets only the tree, the window settings and the count: fonts stay, and warnings pile up over
// several calls on the same skin.
bool ParseLayout(std::string_view xml, Skin& skin, std::string& error) {
    try {
        skin.root.reset();
        skin.window = {};
        skin.controlCount = 0;
        SkinXmlNode doc;
        if (!LoadXml(doc, xml, error)) return false;
        const SkinXmlNode* window = doc.FirstChild();
        if (!window || window->name != "Window") {
            error = "the layout's root element is not <Window>";
            return false;
        }
        ReadWindow(*window, skin);
        // The tree grows in a local and reaches skin.root only when complete, so an exception
        // halfway leaves no partial tree behind.
        auto root = std::make_unique<VerticalLayoutUI>();
        ReadControls(*window, *root, 1, skin);
        skin.root = std::move(root);
        return true;
    } catch (...) {
        skin.root.reset();
        error = "out of memory";
        return false;
    }
}

bool ParseFonts(std::string_view xml, Skin& skin, std::string& error) {
    try {
        SkinXmlNode doc;
        if (!LoadXml(doc, xml, error)) return false;
        // ReadFonts collects its warnings in a list of its own; passing them through Warn puts
        // them in the debug trace as well.
        std::vector<std::string> warnings;
        ReadFonts(doc, skin.fonts, warnings);
        for (std::string& w : warnings) Warn(skin, std::move(w));
        return true;
    } catch (...) {
        error = "out of memory";
        return false;
    }
}

// Only the layout decides the result. A missing or broken font.xml leaves a warning and still
// returns true.
bool LoadSkin(SkinArchive& archive, Skin& skin, std::string& error, std::string_view layoutPath) {
    try {
        std::string text;
        if (!archive.Read(layoutPath, text)) {
            error = "no readable " + std::string(layoutPath) + " in the skin";
            return false;
        }
        if (!ParseLayout(text, skin, error)) return false;
        // Cleared only after the layout has parsed, so a failed load leaves the earlier fonts in
        // place.
        skin.fonts.clear();
        if (!archive.Read(kFontsPath, text)) {
            Warn(skin, "no font.xml in the skin: default fonts only");
        } else {
            std::string fontError;
            if (!ParseFonts(text, skin, fontError)) Warn(skin, "font.xml unusable: " + fontError);
        }
        return true;
    } catch (...) {
        error = "out of memory";
        return false;
    }
}

}  // namespace pym::uikit
