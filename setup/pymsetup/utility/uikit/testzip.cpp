// The tests' zip writer: local headers, data, central directory and end record.
#include "testzip.h"

#include <zlib.h>

#include <cstdint>

namespace pym::uikit::test {

namespace {

// Zip fields are little-endian, so the low byte goes first. Bits above the sixteenth are dropped.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x04034b50 comes out as the bytes 50 4b 03 04.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& in) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's own header and checksum, the
    // form zip stores under method 8.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after deflateInit2. Room for
    // the worst case lets the single Z_FINISH call complete.
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// The central directory must follow the last entry's data, so it is collected in its own string
// during the same pass. An empty list gives just the 22-byte end record.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
    std::string zip, central;
    for (const ZipEntry& e : entries) {
        // The checksum covers the uncompressed data, whichever way the entry is stored.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
        // Read before the local header is appended, because the central record must point at that
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        // Both records share their middle fields, so one writer serves them: 30 bytes for the
        // local form and 46 for the central one, before the path.
        auto header = [&](std::string& s, bool isCentral) {
            Put32(s, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) Put16(s, 20);  // made by
            Put16(s, 20);                 // needed
            Put16(s, 0);                  // flags
            Put16(s, e.deflate ? 8 : 0);
            Put16(s, 0);     // time
            // Day 1 in the low five bits and month 1 in the next four. A plain 0 would name no
            // valid day or month.
            Put16(s, 0x21);  // date
            Put32(s, crc);
            Put32(s, static_cast<uint32_t>(body.size()));
            Put32(s, static_cast<uint32_t>(e.data.size()));
            Put16(s, static_cast<uint32_t>(e.path.size()));
            Put16(s, 0);  // extra
            if (isCentral) {
                Put16(s, 0);  // comment
                Put16(s, 0);  // disk
                Put16(s, 0);  // internal attributes
                Put32(s, 0);  // external attributes
                Put32(s, offset);
            }
            s += e.path;
        };
        header(zip, false);
        zip += body;
        header(central, true);
    }
    // Must be measured before the directory itself is appended.
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same
    // here.
    Put16(zip, static_cast<uint32_t>(entries.size()));
    Put16(zip, static_cast<uint32_t>(entries.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, centralOffset);
    Put16(zip, 0);
    return zip;
}

}  // namespace pym::uikit::test
