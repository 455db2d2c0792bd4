// Text the system hands out through caller-sized buffers, read whole: temp folder, module path, expanded text.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace pym {

// Calls `fill(buffer, size)` with a buffer that grows until the text fits. `fill` returns the units it wrote
// without the terminator, or at least `size` when the text did not fit, or 0 on failure (read as empty).
std::wstring GrowingText(const std::function<DWORD(wchar_t* buffer, DWORD size)>& fill);

// The user's temp folder as the system names it, with its trailing separator; empty when it cannot be read.
std::wstring TempFolder();

// The full path of `module` (null: this process's program); empty when it cannot be read.
std::wstring ModulePath(HMODULE module = nullptr);

// `text` with its %NAME% environment references expanded; empty when that fails.
std::wstring ExpandedText(const std::wstring& text);

}  // namespace pym
