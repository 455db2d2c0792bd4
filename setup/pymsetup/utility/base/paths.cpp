// Path helpers shared by the engine and the uninstaller.
#include "paths.h"

namespace pym {

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L'\\' + name;
}

}  // namespace pym
