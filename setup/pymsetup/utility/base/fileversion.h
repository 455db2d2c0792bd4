// The fixed version information of a file's version resource, read through a run-time version.dll.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// False when the file has no readable root block.
bool ReadFixedVersion(const std::wstring& path, VS_FIXEDFILEINFO& info);

}  // namespace pym
