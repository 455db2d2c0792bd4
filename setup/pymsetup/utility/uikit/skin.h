// The skin format: window settings and control tree from "Layout/Layout.xml", fonts from "font.xml".
#pragma once

#include "controls.h"
#include "skinarchive.h"
#include "skinparse.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pym::uikit {

struct WindowInfo {
    int width = 0, height = 0;        // "size"
    int minWidth = 0, minHeight = 0;  // "mininfo"
    Rect caption;                     // "caption": the drag area, right/bottom as extents from the top-left
    int roundX = 0, roundY = 0;       // "roundcorner"
    bool shadow = false;
};

struct Skin {
    WindowInfo window;
    std::vector<FontInfo> fonts;
    // The window's body: a vertical layout holding the <Window> element's controls.
    std::unique_ptr<VerticalLayoutUI> root;
    // Everything that was ignored, cut or clamped, one line each (also sent to the debug trace).
    std::vector<std::string> warnings;

    int controlCount = 0;  // controls read by the last ParseLayout

    const FontInfo* Font(int id) const;
};

constexpr int kMaxLayoutDepth = 32;       // controls nested deeper are cut
constexpr int kMaxLayoutControls = 4096;  // controls past this count are cut

// Parses a layout document into skin.window and skin.root. False (error set, skin.root null) when the text is
// no XML or has no <Window> root; everything else is a warning.
bool ParseLayout(std::string_view xml, Skin& skin, std::string& error);
// Parses a font document (<Fonts><Font .../>...</Fonts>, or <Font> elements at the top) into skin.fonts.
bool ParseFonts(std::string_view xml, Skin& skin, std::string& error);
// Both from an archive: the layout is required, "font.xml" is optional (a warning when missing).
bool LoadSkin(SkinArchive& archive, Skin& skin, std::string& error, std::string_view layoutPath = kLayoutPath);

}  // namespace pym::uikit
