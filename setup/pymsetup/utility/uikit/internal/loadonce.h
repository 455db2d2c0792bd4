// System libraries the toolkit loads by name once and keeps for the process.
#pragma once

#include <windows.h>

namespace pym::uikit {

// Loaded from System32 on first use and kept: window classes of these libraries must outlive every window.
// Null (traced) when the library cannot be loaded.
HMODULE LoadOnce(const wchar_t* name);

}  // namespace pym::uikit
