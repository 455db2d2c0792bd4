// Reads .ico files (ICONDIR, ICONDIRENTRY) and writes their group directory (GRPICONDIRENTRY, 14 bytes each).
#include "iconfile.h"

#include <algorithm>
#include <set>

#include "lebytes.h"

namespace pymbuild {
namespace {

// Turns the images of an icon file into resources of a PE image. Parse checks the header, the
// directory and the bounds and kind of the image data before copying it, so an IconFile it returns
// holds at least one image. GroupBytes writes the directory that refers to those images by
// consecutive ids. AddTo puts both into the PE image: it first works out which old icons can go
// and whether an id is taken, and only then starts to remove and set resources.
constexpr size_t kHeader = 6, kFileEntry = 16, kGroupEntry = 14;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const std::vector<uint8_t>& data) {
    return data.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, data.begin());
}

// A DIB as icons hold it: a BITMAPINFOHEADER (40 bytes or one of its larger versions) with one plane.
bool IsBitmap(const std::vector<uint8_t>& data) {
    // The fields read below, up to the plane count at offset 12, lie within these 40 bytes.
    if (data.size() < 40) return false;
    const uint32_t header = ReadLE<uint32_t>(data.data());
    // 108 and 124 are the sizes of the V4 and V5 headers.
    return (header == 40 || header == 108 || header == 124) && header <= data.size() &&
           ReadLE<uint16_t>(data.data() + 12) == 1;
}

// The RT_ICON ids a group directory names.
std::set<uint16_t> GroupIds(const std::vector<uint8_t>& group) {
    std::set<uint16_t> ids;
    const size_t count = group.size() >= kHeader ? ReadLE<uint16_t>(group.data() + 4) : 0;
    // The count comes from the data and may promise more than is there; reading stops at the last
    // whole entry. Two entries need 6 + 2 * 14 = 34 bytes.
    for (size_t i = 0; i < count && kHeader + kGroupEntry * (i + 1) <= group.size(); ++i) {
        ids.insert(ReadLE<uint16_t>(group.data() + kHeader + kGroupEntry * i + 12));
    }
    return ids;
}

}  // namespace

std::optional<IconFile> IconFile::Parse(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() < kHeader || ReadLE<uint16_t>(bytes.data()) != 0) {
        return error = "not an icon file: no icon header", std::nullopt;
    }
    const uint16_t type = ReadLE<uint16_t>(bytes.data() + 2), count = ReadLE<uint16_t>(bytes.data() + 4);
    if (type == 2) return error = "a cursor file, not an icon", std::nullopt;
    if (type != 1) return error = "not an icon file: no icon header", std::nullopt;
    if (count == 0) return error = "the icon file holds no images", std::nullopt;
    // Two images need 6 + 2 * 16 = 38 bytes; past this check, the loop can read its entries
    // without further tests.
    if (bytes.size() < kHeader + kFileEntry * count)
        return error = "truncated icon file: its directory is cut off", std::nullopt;
    IconFile icon;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.data() + kHeader + kFileEntry * i;
        const uint32_t size = ReadLE<uint32_t>(entry + 8), offset = ReadLE<uint32_t>(entry + 12);
        const std::string which = "icon image " + std::to_string(i + 1);
        // The subtraction comes after the offset test and so cannot wrap. Adding offset and size
        // as 32-bit values could: 0xFFFFFFF0 + 0x20 would come out as 0x10.
        if (size == 0 || offset > bytes.size() || bytes.size() - offset < size) {
            return error = which + " lies outside the file", std::nullopt;
        }
        Image image{entry[0],
                    entry[1],
                    entry[2],
                    ReadLE<uint16_t>(entry + 4),
                    ReadLE<uint16_t>(entry + 6),
                    std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size)};
        if (!IsPng(image.data) && !IsBitmap(image.data))
            return error = which + " is neither PNG nor a bitmap", std::nullopt;
        icon.images_.push_back(std::move(image));
    }
    return icon;
}

// The entry matches the file's up to the data size; a 2-byte id then replaces the 4-byte file
// offset, which makes 14 bytes out of 16. The caller must choose first_id so that the ids stay
// within 16 bits, as AddTo checks.
std::vector<uint8_t> IconFile::GroupBytes(uint16_t first_id) const {
    ByteWriter w;
    w.Put<uint16_t>(0);
    w.Put<uint16_t>(1);
    w.Put<uint16_t>(static_cast<uint16_t>(images_.size()));
    for (size_t i = 0; i < images_.size(); ++i) {
        const Image& image = images_[i];
        w.Put<uint8_t>(image.width);
        w.Put<uint8_t>(image.height);
        w.Put<uint8_t>(image.colors);
        w.Put<uint8_t>(0);
        w.Put<uint16_t>(image.planes);
        w.Put<uint16_t>(image.bit_count);
        w.Put<uint32_t>(static_cast<uint32_t>(image.data.size()));
        w.Put<uint16_t>(static_cast<uint16_t>(first_id + i));
    }
    return w.Take();
}

bool IconFile::AddTo(PeImage& image, const ResId& group, uint16_t first_id, std::string& error) const {
    error = group.Problem();
    if (!error.empty()) return false;
    // Computed as size_t so that an overflow shows: two images from 65535 give 65536, which is
    // refused. Id 0 is refused too.
    const size_t last_id = first_id + images_.size() - 1;
    if (first_id == 0 || last_id > 0xFFFF) {
        return error = "icon ids from " + std::to_string(first_id) + " do not fit 1..65535", false;
    }
    // The group keeps the language the stub gave it, and its images take the same; its former images go with it,
    // unless another group still names them. Another group's images are never overwritten.
    uint16_t language = 0;
    std::set<uint16_t> unused;
    const PeImage::Tree& tree = image.Resources();
    if (auto groups = tree.find(rt::kGroupIcon); groups != tree.end()) {
        for (const auto& [name, languages] : groups->second) {
            // With several languages there is no single one to keep, and language stays 0.
            if (name == group && languages.size() == 1) language = languages.begin()->first;
            for (const auto& [lang, bytes] : languages) {
                if (name == group) unused.merge(GroupIds(bytes));
            }
        }
        // A second pass, because unused must be complete before ids are taken out of it; another
        // group may come before this one in the map.
        for (const auto& [name, languages] : groups->second) {
            if (name == group) continue;
            for (const auto& [lang, bytes] : languages) {
                for (uint16_t id : GroupIds(bytes)) {
                    if (id >= first_id && id <= last_id) {
                        return error = "icon " + std::to_string(id) + " belongs to icon group " + name.Text(), false;
                    }
                    unused.erase(id);
                }
            }
        }
    }
    // The refusals above come before this first change to the image, so a clash of ids leaves it
    // as it was. The references into the tree are not used from here on.
    for (uint16_t id : unused) image.RemoveResource(rt::kIcon, id);
    for (size_t i = 0; i < images_.size(); ++i) {
        const uint16_t id = static_cast<uint16_t>(first_id + i);
        // An icon under this id that no other group names gives way to the new image.
        image.RemoveResource(rt::kIcon, id);
        if (!image.SetResource(rt::kIcon, id, language, images_[i].data, error)) return false;
    }
    image.RemoveResource(rt::kGroupIcon, group);
    return image.SetResource(rt::kGroupIcon, group, language, GroupBytes(first_id), error);
}

}  // namespace pymbuild
