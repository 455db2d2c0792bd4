// The PNG writer and reader the drawn skin needs, on the builder's zlib; the reader trusts PngProblem's checks first.
#include "pngcodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "skincheck.h"
#include "zipwriter.h"

namespace pymbuild {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    // PNG stores its numbers with the high byte first: 256 becomes 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. The length in turn counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

uint8_t Paeth(int a, int b, int c) {
    // The guess is left plus above minus above-left, and the neighbour nearest to it wins. With a
    // = 10, b = 20, c = 12 the guess is 18, at distances 8, 2 and 6, so b is taken. Ties go to a,
    // then b; writer and reader must break them alike, which sharing this function ensures.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered with `type` (0..4) against the row above (`prior`, zeros for the first), `bpp` bytes a pixel.
void FilterRow(int type, const uint8_t* row, const uint8_t* prior, size_t size, size_t bpp, uint8_t* out) {
    for (size_t i = 0; i < size; ++i) {
        // Neighbours are the same byte of the pixel to the left, above and above-left. Those left
        // of the row count as zero, so the first bpp bytes do not read before its start.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
        // The difference wraps modulo 256: 5 - 10 is stored as 251, and the reader's addition
        // wraps back to 5.
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

// The filtered image data: every row with `type`, or (type 5) each row with the filter whose bytes, read as signed,
// sum smallest.
std::vector<uint8_t> Filtered(const std::vector<uint8_t>& raw, size_t stride, size_t bpp, int type) {
    const size_t rows = raw.size() / stride;
    // Each row grows by one byte, which names its filter. The raw size must be a whole number of
    // rows.
    std::vector<uint8_t> out(rows * (stride + 1));
    const std::vector<uint8_t> zeros(stride, 0);
    std::vector<uint8_t> trial(stride);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* row = raw.data() + y * stride;
        const uint8_t* prior = y ? row - stride : zeros.data();
        uint8_t* target = out.data() + y * (stride + 1);
        int chosen = type;
        if (type == 5) {
            uint64_t best = UINT64_MAX;
            for (int t = 0; t < 5; ++t) {
                FilterRow(t, row, prior, stride, bpp, trial.data());
                uint64_t sum = 0;
                // Reads the byte as a signed difference and adds its size: 250 stands for -6 and
                // counts as 6.
                for (uint8_t v : trial) sum += v < 128 ? v : 256 - v;
                // A strict comparison, so on a tie the filter with the lower number stays.
                if (sum < best) best = sum, chosen = t;
            }
        }
        // Stores the filter really used, 0 to 4; the 5 that asks for a choice does not reach the
        // file.
        target[0] = static_cast<uint8_t>(chosen);
        FilterRow(chosen, row, prior, stride, bpp, target + 1);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbaImage& image) {
    const size_t count = static_cast<size_t>(image.width) * image.height;
    bool opaque = true;
    std::map<uint32_t, uint32_t> colours;  // RGBA packed -> palette index
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        opaque = opaque && p[3] == 255;
        // Every invisible pixel is one palette entry.
        const uint32_t key = p[3] ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3] : 0;
        // Stops adding at 257 entries, which is enough to know that a palette will not do, and
        // keeps the map small for photographs. Exactly 256 colours still fit, with indexes 0 to
        // 255.
        if (colours.size() <= 256) colours.emplace(key, 0);
    }
    const bool palette = colours.size() <= 256;
    std::vector<uint8_t> plte, trns;
    if (palette) {
        // Translucent entries first: tRNS then only covers them.
        std::vector<uint32_t> order;
        for (const auto& entry : colours) order.push_back(entry.first);
        // False sorts before true, so entries with an alpha below 255 come first; the stable sort
        // leaves the map's order within both groups, which keeps the output repeatable. For alphas
        // 255, 0 and 128, tRNS then holds two bytes and the opaque entry needs none.
        std::stable_sort(order.begin(), order.end(),
                         [](uint32_t a, uint32_t b) { return ((a & 0xFF) == 0xFF) < ((b & 0xFF) == 0xFF); });
        for (size_t i = 0; i < order.size(); ++i) {
            colours[order[i]] = static_cast<uint32_t>(i);
            plte.insert(plte.end(), {uint8_t(order[i] >> 24), uint8_t(order[i] >> 16), uint8_t(order[i] >> 8)});
            if ((order[i] & 0xFF) != 0xFF) trns.push_back(static_cast<uint8_t>(order[i]));
        }
    }
    const size_t bpp = palette ? 1 : opaque ? 3 : 4;
    std::vector<uint8_t> raw(count * bpp);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        // The key must be built exactly as in the first pass. A key that differed would make
        // operator[] add a new entry with index 0 and paint the wrong colour.
        if (palette)
            raw[i] = static_cast<uint8_t>(colours[p[3] ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3] : 0]);
        else if (p[3])
            std::copy(p, p + bpp, &raw[i * bpp]);  // an invisible pixel keeps no colour (zeros pack well)
    }
    std::vector<uint8_t> best;
    // A palette's indices have no numeric neighbourhood: unfiltered rows pack best. Of the others, small images try
    // each filter; the large smooth backgrounds pack best with "sub" (and level 9 takes its time on each try).
    const bool large = count > 65536;
    for (int type : palette ? std::vector<int>{0} : large ? std::vector<int>{1} : std::vector<int>{1, 2, 4, 5}) {
        const std::vector<uint8_t> filtered = Filtered(raw, image.width * bpp, bpp, type);
        std::vector<uint8_t> packed;
        Deflate(filtered.data(), filtered.size(), true, packed);
        // The first attempt is taken as it is; a later one must be strictly smaller, so the
        // earlier filter wins a tie.
        if (best.empty() || packed.size() < best.size()) best = std::move(packed);
    }
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, image.width);
    Put32(header, image.height);
    // Eight bits a sample, then colour type 3 (palette), 2 (RGB) or 6 (RGBA), which must agree
    // with the bpp chosen above. The zeros are compression, filter method and no interlacing.
    header.insert(header.end(), {8, static_cast<uint8_t>(palette ? 3 : opaque ? 2 : 6), 0, 0, 0});
    PutChunk(out, "IHDR", header);
    // PNG requires this order: the palette before its transparency, and both before the image
    // data.
    if (palette) PutChunk(out, "PLTE", plte);
    if (!trns.empty()) PutChunk(out, "tRNS", trns);
    PutChunk(out, "IDAT", best);
    PutChunk(out, "IEND", {});
    return out;
}

bool DecodePng(std::string_view b, RgbaImage& image, std::string& problem) {
    // Must come first: the code below indexes into chunks and rows without checking their sizes
    // again.
    problem = PngProblem(b);
    if (!problem.empty()) return false;
    const auto be32 = [&](size_t at) {
        // Each char goes through uint8_t first: where char is signed, a byte such as 0xFF would
        // otherwise spread its sign over the higher bits.
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
               uint8_t(b[at + 3]);
    };
    uint32_t w = 0, h = 0;
    unsigned depth = 0, colour = 0;
    bool interlaced = false;
    std::string_view plte, trns;
    std::string zdata;
    // Starts behind the 8-byte signature. A chunk has 12 bytes besides its data (length, type,
    // checksum), so a 13-byte IHDR leads to the next chunk at 8 + 25 = 33.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = be32(at);
        const std::string_view type = b.substr(at + 4, 4), data = b.substr(at + 8, length);
        if (type == "IHDR") {
            w = be32(at + 8);
            h = be32(at + 12);
            depth = uint8_t(data[8]);
            colour = uint8_t(data[9]);
            interlaced = data[12] == 1;
        } else if (type == "PLTE") {
            plte = data;
        } else if (type == "tRNS") {
            trns = data;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, cut at arbitrary places, so they are
            // joined before inflating.
            zdata.append(data);
        }
        at += 12 + length;
    }
    const unsigned channels = colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    // The filters work on whole bytes: below 8 bits a pixel the left neighbour is the previous
    // byte, hence at least 1. RGBA at 16 bits gives 8.
    const size_t bits = size_t(channels) * depth, bpp = std::max<size_t>(1, bits / 8);
    std::vector<uint8_t> data;
    {
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(zdata.data());
        z.avail_in = static_cast<uInt>(zdata.size());
        uint8_t buffer[1 << 16];
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = inflate(&z, Z_NO_FLUSH);
            // Appends before the loop tests rc, since the call that reports the end of the stream
            // can also deliver the last bytes.
            data.insert(data.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        }
        inflateEnd(&z);
    }
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 0);
    // A sample of channel `c` of pixel `x` of an unfiltered row, scaled to 8 bits (16-bit: the high byte).
    const auto sample = [&](const uint8_t* row, size_t x, unsigned c) -> unsigned {
        if (depth >= 8) return row[(x * channels + c) * (depth / 8)];
        const size_t bit = x * depth;
        // Pixels are packed from the high bits down. At depth 2, pixel 1 starts at bit 2, so the
        // shift is 8 - 2 - 2 = 4.
        const unsigned v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        // A palette index must stay as it is; a grey value is stretched to the full range, so 2 at
        // depth 2 becomes 2 * 255 / 3 = 170.
        return colour == 3 ? v : v * 255 / ((1u << depth) - 1);
    };
    // The sample at its own depth, unscaled, for the comparison with tRNS.
    const auto raw16 = [&](const uint8_t* row, size_t x, unsigned c) -> unsigned {
        if (depth == 16) return unsigned(row[(x * channels + c) * 2]) << 8 | row[(x * channels + c) * 2 + 1];
        if (depth == 8) return row[x * channels + c];
        const size_t bit = x * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1}, dx[] = {8, 8, 4, 4, 2, 2, 1},
                   dy[] = {8, 8, 8, 4, 4, 2, 2};
    size_t at = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const unsigned px0 = interlaced ? x0[pass] : 0, py0 = interlaced ? y0[pass] : 0;
        const unsigned pdx = interlaced ? dx[pass] : 1, pdy = interlaced ? dy[pass] : 1;
        // Rounds up to count a started step: a width of 5 has one column in the second pass, which
        // starts at 4. The test before the subtraction keeps narrower images from wrapping below
        // zero.
        const size_t pw = w > px0 ? (w - px0 + pdx - 1) / pdx : 0, ph = h > py0 ? (h - py0 + pdy - 1) / pdy : 0;
        // An empty pass has no bytes in the stream, not even filter bytes, so the read position
        // must not move.
        if (!pw || !ph) continue;
        const size_t stride = (pw * bits + 7) / 8;
        // Each pass is filtered as an image of its own: its first row sees zeros above, not the
        // last row of the pass before.
        std::vector<uint8_t> prior(stride, 0), row(stride);
        for (size_t y = 0; y < ph; ++y, at += stride + 1) {
            const int type = data[at];
            for (size_t i = 0; i < stride; ++i) {
                // Reads the left neighbour from row, which already holds restored bytes, so the
                // loop must run from left to right.
                const int a = i >= bpp ? row[i - bpp] : 0, up = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
                const int predicted = type == 1   ? a
                                      : type == 2 ? up
                                      : type == 3 ? (a + up) / 2
                                      : type == 4 ? Paeth(a, up, c)
                                                  : 0;
                row[i] = static_cast<uint8_t>(data[at + 1 + i] + predicted);
            }
            for (size_t x = 0; x < pw; ++x) {
                uint8_t* out = &image.pixels[((py0 + y * pdy) * w + px0 + x * pdx) * 4];
                if (colour == 3) {
                    const unsigned index = sample(row.data(), x, 0);
                    // An index beyond the palette leaves the pixel black, as the buffer was
                    // zeroed; one beyond tRNS is opaque.
                    if (index * 3 + 2 < plte.size())
                        for (int c = 0; c < 3; ++c) out[c] = uint8_t(plte[index * 3 + c]);
                    out[3] = index < trns.size() ? uint8_t(trns[index]) : 255;
                    continue;
                }
                const bool grey = colour == 0 || colour == 4;
                for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sample(row.data(), x, grey ? 0 : c));
                out[3] = colour == 4 || colour == 6 ? static_cast<uint8_t>(sample(row.data(), x, channels - 1)) : 255;
                // A tRNS of a grey or RGB image names the one colour that is transparent, in the image's own depth.
                if ((colour == 0 && trns.size() >= 2) || (colour == 2 && trns.size() >= 6)) {
                    bool match = true;
                    // Compares full samples: at 16 bits, two colours that share their high bytes
                    // look the same after scaling, but just one of them is transparent.
                    for (unsigned c = 0; c < (grey ? 1u : 3u); ++c)
                        match = match && raw16(row.data(), x, c) ==
                                             (unsigned(uint8_t(trns[c * 2])) << 8 | uint8_t(trns[c * 2 + 1]));
                    if (match) out[3] = 0;
                }
            }
            // The restored row becomes the one above for the next round without a copy; the old
            // buffer is overwritten in full.
            prior.swap(row);
        }
    }
    return true;
}

}  // namespace pymbuild
