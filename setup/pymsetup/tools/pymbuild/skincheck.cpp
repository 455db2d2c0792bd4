// Checks a skin folder through the toolkit's portable reading (skinparse) and the archive's name rule.
#include "skincheck.h"

#include "pngcodec.h"
#include "skinarchive.h"
#include "skinparse.h"

#include <zlib.h>

#include <future>
#include <map>
#include <set>

namespace pymbuild {

namespace {

using pym::uikit::kVariantDpis;
using pym::uikit::SkinPathKey;

// Compared with the whole archive name, so a script of this name in a subfolder, such as
// Image/images.py, still goes into the zip.
constexpr const char* kImageScript = "images.py";

// PNG stores its numbers big-endian: 00 00 00 0D gives 13. The casts through unsigned char keep a
// byte of 0x80 or more from being sign-extended over the higher bits. Nothing is range-checked
// here, so the caller must know that four bytes are there at `at`.
uint32_t Be32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Bytes of one filtered row of `width` pixels (the filter byte included); 0 for an empty pass.
uint64_t RowBytes(uint64_t width, unsigned bitsPerPixel) { return width ? 1 + (width * bitsPerPixel + 7) / 8 : 0; }

// Where each filtered row starts in the inflated image data, and the data's whole length.
std::vector<uint64_t> RowStarts(uint32_t w, uint32_t h, unsigned bpp, bool interlaced, uint64_t& total) {
    std::vector<uint64_t> starts;
    total = 0;
    // A pass takes the pixels from column x0 and row y0 on, every dx-th across and every dy-th
    // down.
    struct Pass {
        unsigned x0, y0, dx, dy;
    };
    const Pass whole[] = {{0, 0, 1, 1}};
    // The seven Adam7 passes in the order their rows follow each other in the data; the row starts
    // are wrong if the order changes.
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const Pass* passes = interlaced ? adam7 : whole;
    for (size_t p = 0; p < (interlaced ? 7u : 1u); ++p) {
        const Pass& pass = passes[p];
        // Rounded up, so a started step counts: 11 pixels wide in the second pass (x0 4, dx 8)
        // give (11 - 4 + 7) / 8 = 1. The comparison comes first because w - x0 would wrap around
        // in an image narrower than the pass's first column.
        const uint64_t pw = w > pass.x0 ? (w - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const uint64_t ph = h > pass.y0 ? (h - pass.y0 + pass.dy - 1) / pass.dy : 0;
        // A pass without pixels has no rows at all, not even filter bytes: a 1 x 1 interlaced
        // image has just its first pass, so at 32 bits a pixel its data is 1 + 4 = 5 bytes.
        if (!pw || !ph) continue;
        for (uint64_t y = 0; y < ph; ++y) {
            starts.push_back(total);
            total += RowBytes(pw, bpp);
        }
    }
    return starts;
}

// Inflates the image data and checks its length and each row's filter type, without holding the pixels.
std::string ImageDataProblem(const std::string& zdata, const std::vector<uint64_t>& rows, uint64_t total) {
    // The zeroed structure makes zlib use its own allocator and must be set before inflateInit.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "its image data cannot be inflated here";
    // zlib declares its input pointer without const but does not write through it, hence the
    // const_cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zdata.data()));
    z.avail_in = static_cast<uInt>(zdata.size());
    // Each round overwrites the buffer, so the memory used here does not grow with the image's
    // size.
    unsigned char buffer[1 << 16];
    uint64_t at = 0;
    size_t row = 0;
    int rc = Z_OK;
    std::string problem;
    while (rc == Z_OK && problem.empty()) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        const uint64_t got = sizeof buffer - z.avail_out;
        // `at` counts the bytes of earlier rounds, so the buffer holds the range from `at` to `at
        // + got`, and a row's filter byte sits at its start minus `at`. `row` keeps its place
        // between rounds and each row is looked at once. PNG defines the filter types 0 to 4.
        for (; row < rows.size() && rows[row] < at + got; ++row)
            if (buffer[rows[row] - at] > 4) problem = "a row of its image data has an unknown filter type";
        at += got;
        // Checked each round, so data that inflates to far more than the header promises stops the
        // loop within one buffer of the limit.
        if (at > total) problem = "its image data is longer than the image";
        // No progress with a fresh output buffer means the input ran out before the stream's end.
        // rc stays Z_BUF_ERROR, which is reported below as data cut short.
        if (rc == Z_BUF_ERROR && got == 0) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    // Reached on each way out of the loop, as faults are kept in `problem` and not returned from
    // inside it; otherwise zlib's state would leak.
    inflateEnd(&z);
    if (!problem.empty()) return problem;
    if (rc != Z_STREAM_END) return "its image data is damaged or cut short";
    if (at != total) return "its image data is shorter than the image";
    return {};
}

// Declared ahead because CheckSkin calls it and its definition stands at the end of the file,
// after FontIds.
void Check(std::map<std::string, const ZipSource*>& files, Diagnostics& d, const std::string& layoutShown,
           const std::string& layout, std::vector<std::string>* drawn, bool* band);

}  // namespace

// Walks the chunks once from the signature to IEND, checking bounds and CRC before it looks at a
// chunk's content and gathering the IDAT data in `zdata`. The pixel data is inflated last, when
// the header has given the length to expect. The first fault found is the one returned.
std::string PngProblem(std::string_view b) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (b.size() < 8 || b.substr(0, 8) != std::string_view(kSignature, 8)) return "not a PNG image";
    uint32_t w = 0, h = 0;
    unsigned depth = 0, colour = 0, bpp = 0;
    bool interlaced = false, palette = false, ended = false, sawData = false, dataEnded = false;
    std::string zdata;
    for (size_t at = 8; !ended;) {
        // A chunk takes at least 12 bytes: length, type and CRC of 4 each. `at` never passes the
        // end, as the next check covers the whole chunk, so the subtraction cannot wrap; a file
        // that ends without IEND stops here with 0 bytes left.
        if (b.size() - at < 12) return "a damaged PNG image: it is cut short";
        const uint32_t length = Be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        // Compared by subtraction, since adding a huge length to `at` could overflow where size_t
        // has 32 bits. The upper bound is PNG's own and also keeps `length + 4` below within
        // range.
        if (length > 0x7FFFFFFFu || b.size() - at - 12 < length) return "a damaged PNG image: a chunk is cut short";
        for (char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "a damaged PNG image: a bad chunk name";
        const std::string_view data = b.substr(at + 8, length);
        // The CRC covers the type and the data but not the length field, so it starts at `at + 4`
        // and runs over length + 4 bytes.
        const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(b.data() + at + 4), length + 4);
        if (crc != Be32(b, at + 8 + length))
            return "a damaged PNG image: chunk " + std::string(type) + " fails its CRC";
        const bool first = at == 8;
        at += 12 + length;
        // Refuses both a first chunk that is not IHDR and a second IHDR later on, so the header's
        // values are set exactly once and before any other chunk is handled.
        if (first != (type == "IHDR")) return "a damaged PNG image: it does not start with its header (IHDR)";
        if (type == "IHDR") {
            if (length != 13) return "a damaged PNG image: its header has the wrong length";
            w = Be32(data, 0);
            h = Be32(data, 4);
            depth = static_cast<unsigned char>(data[8]);
            colour = static_cast<unsigned char>(data[9]);
            // Samples per pixel, indexed by colour type. The zeros at 1 and 5 stand for types PNG
            // does not have; depthOk refuses those, and anything above 6, before the table is
            // read.
            const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
            const bool depthOk =
                (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
            if (!depthOk) return "a damaged PNG image: an invalid colour type and bit depth";
            if (data[10] != 0 || data[11] != 0 || static_cast<unsigned char>(data[12]) > 1)
                return "a damaged PNG image: an unknown compression, filter or interlace method";
            interlaced = data[12] == 1;
            // RGBA at 8 bits gives 4 * 8 = 32, a palette image at 4 bits 1 * 4 = 4.
            bpp = channels[colour] * depth;
            if (w == 0 || h == 0) return "a PNG image without pixels";
            // Refused before a row start is stored or a byte inflated, so a small file cannot ask
            // for a huge image. The product is taken in 64 bits: two sides that each pass can
            // still have too many pixels, as 8192 x 4096 does.
            if (w > static_cast<uint32_t>(pym::uikit::kMaxImageSide) ||
                h > static_cast<uint32_t>(pym::uikit::kMaxImageSide) ||
                static_cast<long long>(w) * h > pym::uikit::kMaxImagePixels)
                return std::to_string(w) + " x " + std::to_string(h) +
                       " pixels: larger than the installer draws (16384 a side, 16 Mi pixels in all)";
        } else if (type == "PLTE") {
            // A palette may come once and must stand before the image data.
            if (sawData || palette) return "a damaged PNG image: a misplaced palette";
            // Three bytes make an entry, so 768 bytes are the longest palette.
            if (length == 0 || length % 3 != 0 || length / 3 > 256) return "a damaged PNG image: a bad palette";
            palette = true;
        } else if (type == "IDAT") {
            // IDAT chunks form one zlib stream and must follow each other directly; the flag is
            // set at the end of the loop by the first other chunk after them.
            if (dataEnded) return "a damaged PNG image: its image data is split by other chunks";
            sawData = true;
            zdata.append(data);
        } else if (type == "IEND") {
            ended = true;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return "a PNG image with an unknown critical chunk " + std::string(type);
        }
        if (sawData && type != "IDAT") dataEnded = true;
    }
    if (colour == 3 && !palette) return "a damaged PNG image: a palette image without a palette";
    if (!sawData) return "a damaged PNG image: it has no image data";
    uint64_t total = 0;
    const std::vector<uint64_t> rows = RowStarts(w, h, bpp, interlaced, total);
    const std::string problem = ImageDataProblem(zdata, rows, total);
    return problem.empty() ? problem : "a damaged PNG image: " + problem;
}

// The filter runs even when FolderFiles reports a fault, so `out` still holds what could be listed
// and CheckSkin can go on with it.
bool SkinFiles(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<ZipSource>& out) {
    const bool ok = FolderFiles(folder, diagnostics, out);
    std::vector<ZipSource> kept;
    for (ZipSource& s : out) {
        const std::string base = s.name.substr(s.name.rfind('/') + 1);  // the whole name when it has no '/'
        // The size test wants a name before the extension: a file called just ".pyc" is kept.
        const bool compiled = base.size() > 4 && base.compare(base.size() - 4, 4, ".pyc") == 0;
        // Matches a folder of that name at the top or at any depth; the slashes keep a folder such
        // as my__pycache__ from matching.
        const bool cache = s.name.rfind("__pycache__/", 0) == 0 || s.name.find("/__pycache__/") != std::string::npos;
        if (s.name != kImageScript && !cache && !compiled) kept.push_back(std::move(s));
    }
    out = std::move(kept);
    return ok;
}

bool PackSkin(const std::filesystem::path& folder, ZipTime time, Diagnostics& diagnostics, std::vector<uint8_t>& zip,
              std::vector<ZipSource> drawn) {
    // Emptied first, so a failure to list the folder leaves no earlier zip behind.
    zip.clear();
    std::vector<ZipSource> files;
    if (!SkinFiles(folder, diagnostics, files)) return false;
    for (ZipSource& image : drawn) files.push_back(std::move(image));
    return WriteZip(std::move(files), time, diagnostics, zip);
}

bool DrawSkinImages(const std::filesystem::path& folder, const std::vector<std::string>& paths, const Look& look,
                    Diagnostics& diagnostics, std::vector<ZipSource>& out) {
    // Emptied first, so after a fault in the logo the caller finds no images from an earlier call.
    out.clear();
    std::optional<RgbaImage> logo;
    if (look.logo) {
        std::string bytes, problem;
        // The image must exist before DecodePng fills it, and the drawing threads later take its
        // address, so it has to stay in place until they are done.
        logo.emplace();
        if (!ReadWholeFile(*look.logo, bytes)) problem = "cannot be read";
        if (problem.empty() && !DecodePng(bytes, *logo, problem)) problem = "the logo: " + problem;
        if (!problem.empty()) {
            diagnostics.Add(look.logo->generic_u8string(), 0, problem);
            return false;
        }
    }
    // Each image on a thread of its own: the large backgrounds take a while each, and none depends on another.
    std::vector<std::future<std::vector<uint8_t>>> drawing;
    // `path` is copied into each task while `look` and `logo` are shared by reference. That holds
    // because a future from std::async waits for its thread when destroyed, and `drawing` is
    // destroyed before `logo`.
    for (const std::string& path : paths)
        drawing.push_back(
            std::async(std::launch::async, [&, path] { return DrawImage(path, look, logo ? &*logo : nullptr); }));
    // Collected in the order of `paths`, whichever thread ends first. get() also passes on an
    // exception thrown while drawing.
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::vector<uint8_t> png = drawing[i].get();
        out.push_back({paths[i], folder / std::filesystem::u8path(paths[i]), std::string(png.begin(), png.end())});
    }
    return true;
}

bool CheckSkin(const std::filesystem::path& folder, Diagnostics& diagnostics, std::vector<std::string>* drawn,
               bool* band) {
    // The result compares against this count, so faults a caller had already gathered do not fail
    // this skin.
    const size_t before = diagnostics.List().size();
    if (band) *band = false;
    const std::string shownFolder = folder.generic_u8string();
    try {
        std::vector<ZipSource> files;
        // Gives up only when nothing was listed, as for an absent folder; with some files found,
        // the rest of the checks still run and add their faults.
        if (!SkinFiles(folder, diagnostics, files) && files.empty()) return false;
        CheckZipNames(files, diagnostics);
        // The archive's lookup: the first entry of a name wins, and the zip holds them in this (sorted) order.
        std::map<std::string, const ZipSource*> byKey;
        // byKey points into `files`, which must not grow or be reordered from here on.
        for (const ZipSource& s : files) {
            byKey.emplace(SkinPathKey(s.name), &s);
            std::error_code ec;
            const auto size = std::filesystem::file_size(s.file, ec);
            if (!ec && size > pym::uikit::SkinArchive::kMaxEntryBytes)
                diagnostics.Add(s.file.generic_u8string(), 0, "larger than the installer reads from a skin (64 MiB)");
            if (s.name.size() > pym::uikit::SkinArchive::kMaxNameBytes)
                diagnostics.Add(s.file.generic_u8string(), 0,
                                "a name longer than the installer reads from a skin (1023 bytes)");
        }
        // Looked up by key and not by path, so a layout written as layout/LAYOUT.xml is found as
        // the installer would find it.
        const auto layout = byKey.find(SkinPathKey(pym::uikit::kLayoutPath));
        if (layout == byKey.end()) {
            diagnostics.Add(shownFolder, 0, std::string("no ") + pym::uikit::kLayoutPath);
            return false;
        }
        std::string text;
        const std::string layoutShown = layout->second->file.generic_u8string();
        if (!ReadWholeFile(layout->second->file, text)) {
            diagnostics.Add(layoutShown, 0, "cannot be read");
            return false;
        }
        Check(byKey, diagnostics, layoutShown, text, drawn, band);
    } catch (const std::exception& e) {
        diagnostics.Add(shownFolder, 0, std::string("cannot check the skin: ") + e.what());
    }
    return diagnostics.List().size() == before;
}

namespace {

// The font ids font.xml defines; false when it is missing or broken (a broken one is reported).
bool FontIds(std::map<std::string, const ZipSource*>& files, Diagnostics& d, std::set<int>& ids) {
    const auto fonts = files.find(SkinPathKey(pym::uikit::kFontsPath));
    if (fonts == files.end()) return false;
    const std::string shown = fonts->second->file.generic_u8string();
    std::string text;
    // The comma reports the fault and then yields false, here and for broken XML below.
    if (!ReadWholeFile(fonts->second->file, text)) return d.Add(shown, 0, "cannot be read"), false;
    pym::uikit::SkinXmlNode doc;
    pym::uikit::SkinXmlError error;
    if (!pym::uikit::ParseSkinXml(text, doc, error))
        return d.Add(shown, pym::uikit::LineAt(text, error.offset), "broken XML: " + error.description), false;
    std::vector<pym::uikit::FontInfo> list;
    std::vector<std::string> warnings;  // the toolkit reads past them, so does the check
    pym::uikit::ReadFonts(doc, list, warnings);
    for (const pym::uikit::FontInfo& f : list) ids.insert(f.id);
    return true;
}

void Check(std::map<std::string, const ZipSource*>& files, Diagnostics& d, const std::string& layoutShown,
           const std::string& layout, std::vector<std::string>* drawn, bool* band) {
    using namespace pym::uikit;
    SkinXmlNode doc;
    SkinXmlError error;
    if (!ParseSkinXml(layout, doc, error)) {
        d.Add(layoutShown, LineAt(layout, error.offset), "broken XML: " + error.description);
        return;
    }
    const SkinXmlNode* window = doc.FirstChild();
    if (!window) return;  // pugixml fails a document without an element
    if (window->name != "Window") {
        d.Add(layoutShown, LineAt(layout, window->offset), "the root element is <" + window->name + ">, not <Window>");
        return;
    }
    std::set<int> fontIds;
    // Kept apart from fontsRead: with no font.xml each id named is a fault, but with a broken one
    // the break is reported once and the ids are left alone.
    const bool fontsPresent = files.count(SkinPathKey(kFontsPath)) != 0;
    const bool fontsRead = FontIds(files, d, fontIds);
    std::set<const ZipSource*> images;  // each image file is checked once, however often it is named
    std::vector<std::string> named;     // the images the folder lacks and the builder draws
    for (const SkinReference& ref : LayoutReferences(doc)) {
        const int line = LineAt(layout, ref.offset);
        if (ref.kind == SkinReference::Kind::Image) {
            if (ref.value.find_first_not_of(" \t") == std::string::npos) continue;  // no image
            ImageRef image;
            if (!ParseImageRef(ref.value, image)) {
                d.Add(layoutShown, line, ref.attribute + " \"" + ref.value + "\" is unusable: nothing is drawn for it");
                continue;
            }
            // Set before the file is looked for, so the band counts as named even when its image
            // is missing or has yet to be drawn.
            if (band && SkinPathKey(image.path) == SkinPathKey(kBandImage)) *band = true;
            const auto found = files.find(SkinPathKey(image.path));
            // Reached after the lookup in the folder, so a file the skin brings itself is never
            // replaced by a drawn one.
            if (found == files.end() && drawn && DrawsImage(image.path)) {
                named.push_back(image.path);
                continue;
            }
            if (found == files.end()) {
                d.Add(
                    layoutShown, line,
                    "image \"" + image.path + "\" is not in the skin" + (drawn ? " (nor one the builder draws)" : ""));
                continue;
            }
            images.insert(found->second);
            // Variants are optional: an absent one is no fault, but one that is there gets the
            // same check as the image itself.
            for (int dpi : kVariantDpis) {
                const auto variant = files.find(SkinPathKey(DpiVariantPath(image.path, dpi)));
                if (variant != files.end()) images.insert(variant->second);
            }
            continue;
        }
        int id = 0;
        bool clamped = false;
        // -1 passes and needs no entry in font.xml. A number outside the range comes back clamped,
        // so 1001 is reported as out of range and not as a missing font.
        if (!ParseInt(ref.value, -1, 1000, id, &clamped)) {
            d.Add(layoutShown, line, "font \"" + ref.value + "\" is no font id");
        } else if (clamped) {
            d.Add(layoutShown, line, "font " + ref.value + " is out of range (-1 to 1000)");
        } else if (id >= 0 && !fontsPresent) {
            d.Add(layoutShown, line, "font " + std::to_string(id) + " is named but the skin has no font.xml");
        } else if (id >= 0 && fontsRead && fontIds.count(id) == 0) {
            d.Add(layoutShown, line, "font " + std::to_string(id) + " is not in font.xml");
        }
    }
    if (drawn) {
        std::vector<std::string> present;
        // Takes the names as the files have them, not the map's keys, so ImagesToDraw can tell
        // what the folder already holds.
        for (const auto& entry : files) present.push_back(entry.second->name);
        *drawn = ImagesToDraw(named, present);
    }
    std::string bytes;
    // The set orders by address and the pointers lead into one vector, so the faults come in the
    // order of the files.
    for (const ZipSource* image : images) {
        const std::string shown = image->file.generic_u8string();
        if (!ReadWholeFile(image->file, bytes)) {
            d.Add(shown, 0, "cannot be read");
            continue;
        }
        if (bytes.size() > SkinArchive::kMaxEntryBytes) continue;  // reported with the files
        const std::string problem = PngProblem(bytes);
        if (!problem.empty()) d.Add(shown, 0, problem);
    }
}

}  // namespace

}  // namespace pymbuild
