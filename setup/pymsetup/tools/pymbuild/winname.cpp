// The names Windows refuses or turns into devices, checked on UTF-8 text.
#include "winname.h"

#include <cstdint>

namespace pymbuild {

namespace {

// Decides whether a relative path can be stored under Windows, and gives the key by which two
// paths count as the same. WindowsNameProblem checks the encoding of the whole path first, then
// cuts it at each slash and hands the parts to ComponentProblem, returning the first problem
// found. WindowsNameKey does no checking of its own. Both sides fold case through Lower, which
// touches ASCII letters only.
bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            // The text ends inside a character.
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Refuses characters written longer than needed, surrogates and values past the Unicode
        // range. The bytes C0 80 decode to 0 with one following byte, below the 0x80 that this
        // form starts at.
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The stem (before the first dot, trailing spaces dropped) names a device.
bool IsDeviceName(std::string_view component) {
    std::string stem;
    // Without a dot the whole part is the stem. "NUL.tar.gz" gives "nul" and "Con .txt" gives
    // "con" once the space is dropped.
    for (char c : component.substr(0, component.find('.'))) stem += Lower(c);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$")
        return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
    // A superscript digit takes two bytes in UTF-8, so such a name has a stem of five bytes rather
    // than four.
    const std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

std::string ComponentProblem(std::string_view c) {
    if (c.empty() || c == "." || c == "..") return "an empty, \".\" or \"..\" part";
    for (char ch : c) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20) return "a control character";
        // The slash is missing from this set because the caller has already split the path there.
        if (std::string_view("<>:\"|?*\\").find(ch) != std::string_view::npos)
            return std::string("the character ") + ch + " Windows forbids in names";
    }
    if (c.back() == '.' || c.back() == ' ') return "a part ending in a dot or a space, which Windows drops";
    if (IsDeviceName(c)) return "a device name";
    return {};
}

}  // namespace

std::string WindowsNameProblem(std::string_view path) {
    if (!IsUtf8(path)) return "a name that is not UTF-8";
    // A slash at the start or end, or two in a row, leaves an empty part, which is refused; so is
    // an empty path.
    for (;;) {
        const size_t slash = path.find('/');
        const std::string problem = ComponentProblem(path.substr(0, slash));
        if (!problem.empty()) return "a name Windows cannot store (" + problem + ")";
        if (slash == std::string_view::npos) return {};
        path.remove_prefix(slash + 1);
    }
}

std::string WindowsNameKey(std::string_view path) {
    std::string out(path);
    for (char& c : out) c = Lower(c);
    return out;
}

}  // namespace pymbuild
