// A reproducible zip of files: sorted names, a fixed time, no extra fields, deflate or stored, no data descriptors.
#pragma once

#include "diagnostics.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pymbuild {

// One file to pack: its name in the archive ('/'-separated UTF-8, relative) and where its bytes are (or the bytes
// themselves, for what the build makes; `file` then names it in messages).
struct ZipSource {
    std::string name;
    std::filesystem::path file;
    std::optional<std::string> bytes = std::nullopt;
};

// A time as zip headers store it (MS-DOS date and time, local to nobody: the builder writes UTC).
struct ZipTime {
    uint16_t date = (1 << 5) | 1;  // 1980-01-01, the earliest a zip can hold
    uint16_t time = 0;             // 00:00:00
};
// A Unix time (e.g. SOURCE_DATE_EPOCH) as UTC; before 1980 gives 1980-01-01 00:00, after 2107 the last time a zip
// holds. Seconds are stored in steps of two, rounded down.
ZipTime ZipTimeFromUnix(int64_t seconds);

// zlib's deflate at level 9: raw (a zip entry's data) or in the zlib wrapper (a PNG's image data). False when zlib
// fails.
bool Deflate(const void* data, size_t size, bool zlibWrapper, std::vector<uint8_t>& out);

// A file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& file, std::string& out);

// The regular files below `folder` (folders are not entries; links and special files are errors), named relative
// to it with '/', in byte order of the names. False when anything was added to `diagnostics`.
bool FolderFiles(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<ZipSource>& out);

// Writes the files as a zip into `out`, in byte order of their names, every entry with `time`, deflated (zlib
// level 9) or stored when that is not smaller, the UTF-8 flag on names that are not ASCII. Names Windows cannot
// store (see WindowsNameProblem), names equal to another's as Windows compares them, unreadable files and archives
// beyond the classic format's limits (65535 entries, 4 GiB) are errors: then `out` is empty and the result false.
bool WriteZip(std::vector<ZipSource> files, ZipTime time, Diagnostics& diagnostics, std::vector<uint8_t>& out);

// The name problems WriteZip refuses, reported without writing; false when any was found.
bool CheckZipNames(const std::vector<ZipSource>& files, Diagnostics& diagnostics);

}  // namespace pymbuild
