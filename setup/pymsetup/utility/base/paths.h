// Path helpers shared by the engine and the uninstaller.
#pragma once

#include <string>

namespace pym {

// `name` below `folder`, with one separator between them (none added after an empty folder or a trailing one).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

}  // namespace pym
