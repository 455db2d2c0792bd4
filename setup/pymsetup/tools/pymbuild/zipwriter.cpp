// Writes zip archives byte for byte the same on every machine: everything that could vary is fixed or sorted.
#include "zipwriter.h"

#include "winname.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace pymbuild {

namespace {

// Builds a zip archive in memory from a list of sources. WriteZip sorts the list, has
// CheckZipNames vet it, then writes each entry's header, name and data while collecting a Written
// record for it; those records become the central directory, and the end record closes the
// archive. FolderFiles can supply the list from a folder, and ZipTimeFromUnix the one timestamp
// that all entries share. Problems go to Diagnostics, and a failed WriteZip leaves its output
// empty.
constexpr uint32_t kLocalHeader = 0x04034b50, kCentralHeader = 0x02014b50, kEndOfDirectory = 0x06054b50;
constexpr uint16_t kUtf8Flag = 1 << 11;
constexpr uint16_t kStored = 0, kDeflated = 8;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;  // beyond it the classic format needs zip64
constexpr size_t kMaxEntries = 0xFFFF;

// Low byte first, as zip requires on any machine. Bits above the lowest 16 are dropped, so callers
// check their ranges beforehand.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The folder a source was found in, as the user named it (its path without the entry's name).
std::string FolderOf(const ZipSource& s) {
    const std::string file = s.file.generic_u8string();
    // Drops the entry's name and the slash before it: "in/a/b.txt" with the name "a/b.txt" gives
    // "in". A path that does not end in the name is returned whole.
    if (file.size() > s.name.size() + 1 && file.compare(file.size() - s.name.size(), s.name.size(), s.name) == 0)
        return file.substr(0, file.size() - s.name.size() - 1);
    return file;
}

// What the central directory must repeat about an entry after its data has been written. `offset`
// is where its local header starts, counted from the start of the archive.
struct Written {
    std::string name;
    uint16_t flags = 0, method = kStored;
    uint32_t crc = 0, packed = 0, size = 0, offset = 0;
};

// Writes the run of fields that local and central headers have in common, so the two cannot
// disagree; the caller puts the signature in front and the name behind. Checksum and sizes are
// part of it, so an entry must be compressed before its header is written.
void PutEntryHeader(std::vector<uint8_t>& out, const Written& e, ZipTime time) {
    Put16(out, e.method == kDeflated ? 20 : 10);  // version needed: 2.0 for deflate, 1.0 for stored
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, time.time);
    Put16(out, time.date);
    Put32(out, e.crc);
    Put32(out, e.packed);
    Put32(out, e.size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);  // no extra field
}

}  // namespace

bool Deflate(const void* data, size_t size, bool zlibWrapper, std::vector<uint8_t>& out) {
    z_stream z{};
    // Negative window bits ask zlib for a bare deflate stream, the form zip entries hold; positive
    // ones add the zlib header and checksum.
    if (deflateInit2(&z, 9, Z_DEFLATED, zlibWrapper ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Sized for the worst case, so a single deflate call can finish the stream. The buffer is cut
    // to the real length afterwards.
    out.resize(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// An empty file succeeds with empty content; a file that cannot be opened fails and leaves `out`
// empty.
bool ReadWholeFile(const std::filesystem::path& file, std::string& out) {
    out.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

ZipTime ZipTimeFromUnix(int64_t seconds) {
    constexpr int64_t k1980 = 315532800;   // 1980-01-01 00:00:00 UTC
    constexpr int64_t kLast = 4354819198;  // 2107-12-31 23:59:58 UTC
    // The date field has 7 bits for years since 1980, so times outside 1980 to 2107 move to the
    // nearest end. This also keeps the divisions below on positive numbers.
    seconds = std::clamp(seconds, k1980, kLast);
    const int64_t days = seconds / 86400, rest = seconds % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's time zone.
    const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
    // Years here start in March, which puts the leap day last. The terms take the leap days out of
    // the day count before it is divided by 365, giving a year of 0 to 399 within its 400-year
    // era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Months from March on follow a pattern of 153 days in five months, so `mp` is 0 for March and
    // 11 for February.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a March-based year, so they belong to the next calendar year.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    ZipTime t;
    // Year in the top 7 bits, month in 4, day in 5: 1980-01-01 gives 0 << 9 | 1 << 5 | 1, which is
    // 33.
    t.date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
    // Seconds have only 5 bits and are kept in steps of two, so 59 is stored as 29 and reads back
    // as 58.
    t.time = static_cast<uint16_t>((rest / 3600) << 11 | (rest / 60 % 60) << 5 | (rest % 60) / 2);
    return t;
}

bool FolderFiles(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<ZipSource>& out) {
    namespace fs = std::filesystem;
    out.clear();
    // Success means that no diagnostic was added since this point, so the walk can go on past a
    // bad item and report the others too.
    const size_t before = diagnostics.List().size();
    std::error_code ec;
    // The status is taken without following links, so a folder that is itself a link is refused as
    // well.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        diagnostics.Add(folder.generic_u8string(), 0, "no such folder");
        return false;
    }
    try {
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            // Also without following, or a link would look like its target. Directories pass
            // silently, so an empty one leaves no trace in the list.
            const fs::file_status status = it->symlink_status();
            const std::string shown = it->path().generic_u8string();
            if (fs::is_symlink(status))
                diagnostics.Add(shown, 0, "a link: the folder must hold the file itself");
            else if (fs::is_regular_file(status))
                out.push_back({it->path().lexically_relative(folder).generic_u8string(), it->path()});
            else if (!fs::is_directory(status))
                diagnostics.Add(shown, 0, "not a regular file");
        }
    } catch (const std::exception& e) {
        // An error while stepping ends the walk. The files found so far stay in `out`, but the
        // added diagnostic makes the result false.
        diagnostics.Add(folder.generic_u8string(), 0, std::string("cannot list the folder: ") + e.what());
    }
    // The file system lists files in an order of its own; sorting by the bytes of the name removes
    // that difference.
    std::sort(out.begin(), out.end(), [](const ZipSource& a, const ZipSource& b) { return a.name < b.name; });
    return diagnostics.List().size() == before;
}

// Goes through all files even after a problem. A name refused early is not entered in `seen`, so
// later names are not compared with it.
bool CheckZipNames(const std::vector<ZipSource>& files, Diagnostics& diagnostics) {
    const size_t before = diagnostics.List().size();
    std::map<std::string, const ZipSource*> seen;
    for (const ZipSource& s : files) {
        const std::string problem = WindowsNameProblem(s.name);
        if (!problem.empty()) {
            diagnostics.Add(s.file.generic_u8string(), 0, problem);
            continue;
        }
        if (s.name.size() > 0xFFFF) {
            diagnostics.Add(s.file.generic_u8string(), 0, "a name longer than a zip holds (65535 bytes)");
            continue;
        }
        // The first file with a key stays in the map and later ones are reported against it:
        // "A.txt" and "a.txt" share the key "a.txt".
        const auto [it, added] = seen.emplace(WindowsNameKey(s.name), &s);
        if (!added)
            diagnostics.Add(s.file.generic_u8string(), 0,
                            "the same name to Windows as " + it->second->name + " (letter case aside)");
    }
    if (files.size() > kMaxEntries)
        diagnostics.Add(FolderOf(files.front()), 0,
                        std::to_string(files.size()) + " files: more than a zip holds (65535)");
    return diagnostics.List().size() == before;
}

// Takes the list by value, so sorting leaves the caller's order alone. An empty list is valid and
// gives just the 22-byte end record.
bool WriteZip(std::vector<ZipSource> files, ZipTime time, Diagnostics& diagnostics, std::vector<uint8_t>& out) {
    out.clear();
    try {
        std::sort(files.begin(), files.end(), [](const ZipSource& a, const ZipSource& b) { return a.name < b.name; });
        if (!CheckZipNames(files, diagnostics)) return false;
        std::vector<Written> entries;
        std::string data;
        std::vector<uint8_t> packed;
        for (const ZipSource& s : files) {
            // Bytes given with the source are used in place of the file, whose path then serves
            // only for messages.
            if (s.bytes) {
                data = *s.bytes;
            } else if (!ReadWholeFile(s.file, data)) {
                diagnostics.Add(s.file.generic_u8string(), 0, "cannot be read");
                out.clear();
                return false;
            }
            // Must come before the casts to 32 bits below. The limit itself is refused too, since
            // zip64 uses 0xFFFFFFFF as a marker.
            if (data.size() >= kMaxOffset) {
                diagnostics.Add(s.file.generic_u8string(), 0, "4 GiB or more: too large for a zip");
                out.clear();
                return false;
            }
            Written e;
            e.name = s.name;
            e.flags = IsAscii(s.name) ? 0 : kUtf8Flag;
            e.size = static_cast<uint32_t>(data.size());
            e.crc = static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
            // Compression is kept only if it saves space. An empty file deflates to 2 bytes, more
            // than its 0, so it is stored.
            const bool deflated = Deflate(data.data(), data.size(), false, packed) && packed.size() < data.size();
            e.method = deflated ? kDeflated : kStored;
            e.packed = deflated ? static_cast<uint32_t>(packed.size()) : e.size;
            // Taken before the signature is written, because the directory must point at the
            // header's first byte.
            e.offset = static_cast<uint32_t>(out.size());
            Put32(out, kLocalHeader);
            PutEntryHeader(out, e, time);
            out.insert(out.end(), e.name.begin(), e.name.end());
            if (deflated)
                out.insert(out.end(), packed.begin(), packed.end());
            else
                out.insert(out.end(), data.begin(), data.end());
            // Checked after each entry, so the next offset and the start of the directory still
            // fit 32 bits.
            if (out.size() >= kMaxOffset) {
                diagnostics.Add(FolderOf(s), 0, "the files make 4 GiB or more: too large for a zip");
                out.clear();
                return false;
            }
            entries.push_back(std::move(e));
        }
        const size_t directory = out.size();
        for (const Written& e : entries) {
            Put32(out, kCentralHeader);
            Put16(out, 20);  // made by: MS-DOS attributes, version 2.0
            PutEntryHeader(out, e, time);
            Put16(out, 0);  // no comment
            Put16(out, 0);  // disk 0
            Put16(out, 0);  // internal attributes
            Put32(out, 0);  // external attributes: a plain file
            Put32(out, e.offset);
            out.insert(out.end(), e.name.begin(), e.name.end());
        }
        const size_t directorySize = out.size() - directory;
        // This total bounds both the directory's offset and its size. Only a list with files can
        // grow this large, so front() exists.
        if (out.size() >= kMaxOffset) {
            diagnostics.Add(FolderOf(files.front()), 0, "the files make 4 GiB or more: too large for a zip");
            out.clear();
            return false;
        }
        Put32(out, kEndOfDirectory);
        Put16(out, 0);
        Put16(out, 0);
        // The count appears twice, for this disk and for the whole archive, which are equal with a
        // single disk. CheckZipNames has kept it within 16 bits.
        Put16(out, static_cast<uint32_t>(entries.size()));
        Put16(out, static_cast<uint32_t>(entries.size()));
        Put32(out, static_cast<uint32_t>(directorySize));
        Put32(out, static_cast<uint32_t>(directory));
        Put16(out, 0);  // no comment
        return true;
    } catch (const std::exception& e) {
        // The list may be empty here, and front() would then have no element to give.
        diagnostics.Add(files.empty() ? std::string() : FolderOf(files.front()), 0,
                        std::string("cannot write the zip: ") + e.what());
        out.clear();
        return false;
    }
}

}  // namespace pymbuild
