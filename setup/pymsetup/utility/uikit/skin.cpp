// Reads the skin's XML documents with pugixml into the window settings, the fonts and the control tree.
#include "skin.h"

#include "debugtrace.h"
#include "textconv.h"

#include <pugixml.hpp>

namespace pym::uikit {

namespace {

void Warn(Skin& skin, std::string line) {
    DebugTrace(L"uikit: %ls\r\n", Utf8ToWide(line).c_str());
    skin.warnings.push_back(std::move(line));
}

std::string Where(const pugi::xml_node& n) { return std::string("<") + n.name() + ">"; }

bool LoadXml(pugi::xml_document& doc, std::string_view xml, std::string& error) {
    const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        error = std::string("XML error at offset ") + std::to_string(r.offset) + ": " + r.description();
        return false;
    }
    return true;
}

void ReadWindow(const pugi::xml_node& w, Skin& skin) {
    WindowInfo& info = skin.window;
    for (const pugi::xml_attribute& a : w.attributes()) {
        const std::string_view n = a.name(), v = a.value();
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

void ReadControls(const pugi::xml_node& parentNode, ContainerUI& parent, int depth, Skin& skin) {
    for (const pugi::xml_node& node : parentNode.children()) {
        if (node.type() != pugi::node_element) continue;
        if (std::string_view(node.name()) == "Font") {
            Warn(skin, "<Font> inside the layout ignored (fonts come from font.xml)");
            continue;
        }
        std::unique_ptr<ControlUI> control = CreateControl(node.name());
        if (!control) {
            Warn(skin, "unknown control " + Where(node) + " ignored with its children");
            continue;
        }
        if (++skin.controlCount > kMaxLayoutControls) {
            Warn(skin, Where(node) + " past " + std::to_string(kMaxLayoutControls) + " controls cut");
            continue;
        }
        if (depth > kMaxLayoutDepth) {
            Warn(skin, Where(node) + " nested deeper than " + std::to_string(kMaxLayoutDepth) + " levels cut");
            continue;
        }
        for (const pugi::xml_attribute& a : node.attributes()) {
            std::string note;
            switch (control->SetAttribute(a.name(), a.value(), &note)) {
                case AttrResult::Set:
                    if (!note.empty()) Warn(skin, Where(node) + " " + note);
                    break;
                case AttrResult::BadValue: Warn(skin, Where(node) + " " + note + ", ignored"); break;
                case AttrResult::Unknown:
                    Warn(skin, Where(node) + " unknown attribute " + a.name() + " kept");
                    control->unknownAttributes.emplace_back(a.name(), a.value());
                    break;
            }
        }
        ControlUI* added = parent.Add(std::move(control));
        if (ContainerUI* box = added->As<ContainerUI>()) {
            ReadControls(node, *box, depth + 1, skin);
        } else if (node.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; })) {
            Warn(skin, Where(node) + " is no container: its children ignored");
        }
    }
}

}  // namespace

const FontInfo* Skin::Font(int id) const {
    for (const FontInfo& f : fonts)
        if (f.id == id) return &f;
    return nullptr;
}

bool ParseLayout(std::string_view xml, Skin& skin, std::string& error) {
    try {
        skin.root.reset();
        skin.window = {};
        skin.controlCount = 0;
        pugi::xml_document doc;
        if (!LoadXml(doc, xml, error)) return false;
        const pugi::xml_node window = doc.document_element();
        if (std::string_view(window.name()) != "Window") {
            error = "the layout's root element is not <Window>";
            return false;
        }
        ReadWindow(window, skin);
        auto root = std::make_unique<VerticalLayoutUI>();
        ReadControls(window, *root, 1, skin);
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
        pugi::xml_document doc;
        if (!LoadXml(doc, xml, error)) return false;
        pugi::xml_node holder = doc;
        if (std::string_view(doc.document_element().name()) != "Font") holder = doc.document_element();
        for (const pugi::xml_node& node : holder.children()) {
            if (node.type() != pugi::node_element) continue;
            if (std::string_view(node.name()) != "Font") {
                Warn(skin, "font.xml: " + Where(node) + " ignored");
                continue;
            }
            FontInfo f;
            bool hasId = false;
            for (const pugi::xml_attribute& a : node.attributes()) {
                const std::string_view n = a.name(), v = a.value();
                bool ok = true, clamped = false;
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
                    Warn(skin, "font.xml: unknown attribute " + std::string(n) + " ignored");
                if (!ok)
                    Warn(skin, "font.xml: " + std::string(n) + "=\"" + std::string(v) + "\" unusable, ignored");
                else if (clamped)
                    Warn(skin, "font.xml: " + std::string(n) + " clamped");
            }
            if (!hasId) {
                Warn(skin, "font.xml: <Font> without a usable id ignored");
                continue;
            }
            if (skin.Font(f.id)) {
                Warn(skin, "font.xml: font id " + std::to_string(f.id) + " repeated, the first kept");
                continue;
            }
            skin.fonts.push_back(std::move(f));
        }
        return true;
    } catch (...) {
        error = "out of memory";
        return false;
    }
}

bool LoadSkin(SkinArchive& archive, Skin& skin, std::string& error, std::string_view layoutPath) {
    try {
        std::string text;
        if (!archive.Read(layoutPath, text)) {
            error = "no readable " + std::string(layoutPath) + " in the skin";
            return false;
        }
        if (!ParseLayout(text, skin, error)) return false;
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
