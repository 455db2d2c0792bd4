// Which relative paths Windows can store as files: the builder refuses the others before it packs them.
#pragma once

#include <string>
#include <string_view>

namespace pymbuild {

// Why Windows cannot store this '/'-separated relative path (empty when it can): not UTF-8, an empty, "." or ".."
// component, a character Windows forbids in names (control characters, < > : " | ? * \), a component ending in a
// dot or a space, or a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with the superscript digits 1-3,
// CONIN$, CONOUT$) in any case and with any extension.
std::string WindowsNameProblem(std::string_view path);

// The path as Windows compares names for the builder's purposes: ASCII letters in lower case.
std::string WindowsNameKey(std::string_view path);

}  // namespace pymbuild
