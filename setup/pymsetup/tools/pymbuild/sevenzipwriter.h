// Writes the payload as a 7z archive the engine's extractor reads: solid LZMA2 in independent blocks, executables
// through the x86 branch filter, names in UTF-16, the entries' own times and attributes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pymbuild {

enum class EntryKind { File, Folder };

// One entry of the archive.
struct ArchiveEntry {
    std::string name;  // relative, UTF-8, '/' between the folders
    EntryKind kind = EntryKind::File;
    // Where a file's bytes are read (when empty, `bytes` are the file's bytes); of a folder, where it was found.
    std::filesystem::path source;
    std::vector<uint8_t> bytes;
    uint64_t mtime = 0;       // Windows FILETIME: 100 ns units since 1601-01-01 UTC
    uint32_t attributes = 0;  // Windows file attributes (the folder bit is set from the kind)
};

// How the archive is packed; the defaults are the installer's (parts small enough to decode in parallel).
struct SevenZipOptions {
    int level = 7;
    uint32_t dictionary = 16u << 20;
    uint64_t blockSize = 16u << 20;  // each block starts afresh (window and state), so blocks decode in parallel
    bool executableFilter = true;    // executables in a block of their own, through the x86 branch filter
    bool compressHeader = true;      // the header LZMA-packed when that makes it smaller
    unsigned threads = 0;  // encoding threads; 0: every core the process may use. The bytes do not depend on it
};

// Bytes of the entries packed so far, out of their total; called from the encoding threads, one call at a time.
using SevenZipProgress = std::function<void(uint64_t done, uint64_t total)>;

struct SevenZipResult {
    bool ok = false;
    std::string file;     // what the error is about: an input file, or the archive
    std::string message;  // plain English, lower case start
    uint64_t archiveSize = 0;
};

// Windows FILETIME of a file-system time, and back (whole 100 ns units, rounding down).
uint64_t ToFileTime(std::filesystem::file_time_type time);
std::filesystem::file_time_type FromFileTime(uint64_t filetime);

// The entries of a folder (sorted by name): its files and folders, with their times; read-only files keep the
// read-only attribute, other files get the archive attribute. A link to a file is packed as that file; a link to a
// folder and anything that is neither file nor folder are errors.
SevenZipResult ListFolder(const std::filesystem::path& folder, std::vector<ArchiveEntry>& entries);

// Writes the entries as a 7z archive at `archive` (replaced; removed again when the writing fails). The order is
// fixed by the names, never by the input's order: folders, empty files, the other files, the executables.
SevenZipResult WriteSevenZip(const std::vector<ArchiveEntry>& entries, const std::filesystem::path& archive,
                             const SevenZipOptions& options = {}, const SevenZipProgress& progress = {});

// ListFolder, then WriteSevenZip.
SevenZipResult WriteSevenZipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                                   const SevenZipOptions& options = {}, const SevenZipProgress& progress = {});

}  // namespace pymbuild
