// Compiles an edition's Lua scripts to the chunk the engine loads: the bytes the engine's i686 luac -s writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace pymbuild {

// One source of a script: where to read it, and its name in diagnostics (as the user named it).
struct ScriptFile {
    std::filesystem::path path;
    std::string shown;
};

// The byte layout of the chunk: the engine's Lua has a 4-byte size_t (the header byte and every string length).
struct ChunkLayout {
    int sizeOfSizeT = 4;
};

// Several files become one chunk that runs them in order (luac's combining main function). Null after a
// diagnostic for each file that does not exist or does not compile; Lua's own message and line otherwise.
std::optional<std::vector<uint8_t>> CompileScript(const std::vector<ScriptFile>& files, Diagnostics& diagnostics,
                                                  const ChunkLayout& layout = {});
// The same with each name both the path (UTF-8) and the name shown.
std::optional<std::vector<uint8_t>> CompileScript(const std::vector<std::string>& files, Diagnostics& diagnostics);

}  // namespace pymbuild
