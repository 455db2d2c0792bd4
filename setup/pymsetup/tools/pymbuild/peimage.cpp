// Reads and rewrites the resource section of a PE32 image as the Windows loader reads it.
#include "peimage.h"

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

#include "lebytes.h"

namespace pymbuild {
namespace {

constexpr uint16_t kMachineI386 = 0x14C, kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr size_t kSectionHeader = 40;
constexpr uint32_t kResourceDirectory = 2, kCertificateDirectory = 4;
constexpr uint32_t kInitializedData = 0x40, kMemRead = 0x40000000;
constexpr uint32_t kSubdirectory = 0x80000000, kNamed = 0x80000000;
// Offsets in the optional header (PE32).
constexpr size_t kSizeOfInitializedData = 8, kSectionAlignment = 32, kFileAlignment = 36, kSizeOfImage = 56,
                 kSizeOfHeaders = 60, kCheckSum = 64, kNumberOfRvaAndSizes = 92, kDataDirectories = 96;

char16_t Upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit; }

bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::string Hex(uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value);
    return "0x" + text;
}

}  // namespace

ResId::ResId(std::string_view name) : named_(true) {
    if (!Utf8ToUtf16(name, name_)) name_.assign(1, u'\uFFFD');  // refused by Problem(): no ASCII
    for (char16_t& unit : name_) unit = Upper(unit);
}

std::string ResId::Text() const { return named_ ? Utf16ToUtf8(name_) : std::to_string(id_); }

std::string ResId::Problem() const {
    if (!named_) return id_ == 0 ? "resource id 0: FindResource cannot ask for it" : "";
    std::string what = "resource name \"" + Text() + "\": ";
    if (name_.empty()) return what + "empty";
    if (name_[0] == u'#') return what + "a name starting with \"#\" is read as a number";
    for (char16_t unit : name_) {
        // The loader upper-cases the name it looks for with the system's own table: only ASCII is the same on all.
        if (unit < 0x20 || unit > 0x7E) return what + "only printable ASCII characters can be looked up";
        if (unit != Upper(unit)) return what + "lower-case letters cannot be looked up";
    }
    return "";
}

bool ResId::operator<(const ResId& other) const {
    if (named_ != other.named_) return named_;
    if (!named_) return id_ < other.id_;
    size_t common = std::min(name_.size(), other.name_.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t a = Upper(name_[i]), b = Upper(other.name_[i]);
        if (a != b) return a < b;
    }
    if (name_.size() != other.name_.size()) return name_.size() < other.name_.size();
    return name_ < other.name_;  // names differing only in letter case: some order, always the same
}

std::optional<PeImage> PeImage::Parse(std::vector<uint8_t> bytes, std::string& error) {
    try {
        PeImage image;
        image.bytes_ = std::move(bytes);
        if (!image.ReadHeaders(error) || !image.ReadTree(error)) return std::nullopt;
        return image;
    } catch (const std::bad_alloc&) {
        return error = "out of memory reading the image", std::nullopt;
    }
}

bool PeImage::ReadHeaders(std::string& error) {
    const uint8_t* data = bytes_.data();
    const uint64_t size = bytes_.size();
    if (size < 64 || data[0] != 'M' || data[1] != 'Z') return error = "not a PE file: no MZ header", false;
    const uint32_t pe = ReadLE<uint32_t>(data + 0x3C);
    if (pe + uint64_t{24} > size || ReadLE<uint32_t>(data + pe) != 0x00004550) {
        return error = "not a PE file: no PE signature where the MZ header points", false;
    }
    const uint16_t machine = ReadLE<uint16_t>(data + pe + 4);
    if (machine != kMachineI386) return error = "not an i386 image (machine " + Hex(machine) + ")", false;
    const uint16_t count = ReadLE<uint16_t>(data + pe + 6);
    const uint16_t optional_size = ReadLE<uint16_t>(data + pe + 20);
    optional_ = pe + 24;
    if (optional_ + 2 > size) return error = "truncated: the file ends in the optional header", false;
    const uint16_t magic = ReadLE<uint16_t>(data + optional_);
    if (magic == kMagicPe32Plus) return error = "a 64-bit (PE32+) image, not PE32", false;
    if (magic != kMagicPe32) return error = "not a PE32 image (optional header magic " + Hex(magic) + ")", false;
    if (optional_size < kDataDirectories) return error = "the optional header is too short for PE32", false;
    if (optional_ + optional_size > size) return error = "truncated: the file ends in the optional header", false;
    const uint8_t* optional = data + optional_;
    directories_ = ReadLE<uint32_t>(optional + kNumberOfRvaAndSizes);
    if (directories_ > 16 || kDataDirectories + 8 * uint64_t{directories_} > optional_size) {
        return error = "inconsistent headers: the data directories do not fit the optional header", false;
    }
    if (directories_ <= kResourceDirectory) return error = "the image has no resource data directory", false;
    section_alignment_ = ReadLE<uint32_t>(optional + kSectionAlignment);
    file_alignment_ = ReadLE<uint32_t>(optional + kFileAlignment);
    size_of_headers_ = ReadLE<uint32_t>(optional + kSizeOfHeaders);
    if (!PowerOfTwo(file_alignment_) || file_alignment_ < 512 || file_alignment_ > 65536 ||
        !PowerOfTwo(section_alignment_) || section_alignment_ < file_alignment_) {
        return error = "inconsistent headers: section alignment " + Hex(section_alignment_) + ", file alignment " +
                       Hex(file_alignment_),
               false;
    }
    if (count == 0) return error = "the image has no sections", false;
    table_ = optional_ + optional_size;
    if (table_ + kSectionHeader * count > size_of_headers_) {
        return error = "inconsistent headers: the section table extends past the headers", false;
    }
    if (size_of_headers_ > size) return error = "truncated: the file ends in the headers", false;

    uint64_t raw_end = size_of_headers_, virtual_end = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* header = data + table_ + kSectionHeader * i;
        Section s{ReadLE<uint32_t>(header + 8), ReadLE<uint32_t>(header + 12), ReadLE<uint32_t>(header + 16),
                  ReadLE<uint32_t>(header + 20), ReadLE<uint32_t>(header + 36)};
        const std::string name = "section " + std::to_string(i + 1);
        if (s.raw_size != 0) {
            if (s.raw_pointer < size_of_headers_) return error = name + " overlaps the headers", false;
            if (uint64_t{s.raw_pointer} + s.raw_size > size) return error = "truncated: " + name + " is cut off", false;
            if (s.raw_pointer < raw_end) return error = name + "'s data overlaps the section before it", false;
            raw_end = uint64_t{s.raw_pointer} + s.raw_size;
        }
        if (s.virtual_address < size_of_headers_ || s.virtual_address < virtual_end ||
            s.virtual_address % section_alignment_ != 0 || uint64_t{s.virtual_address} + s.virtual_size > 0xFFFFFFFFu) {
            return error = "inconsistent headers: " + name + " at virtual address " + Hex(s.virtual_address), false;
        }
        virtual_end = AlignUp(s.VirtualEnd(), section_alignment_);
        sections_.push_back(s);
    }
    if (virtual_end > ReadLE<uint32_t>(optional + kSizeOfImage)) {
        return error = "inconsistent headers: the sections reach past SizeOfImage", false;
    }
    if (directories_ > kCertificateDirectory &&
        ReadLE<uint32_t>(optional + kDataDirectories + 8 * kCertificateDirectory + 4) != 0) {
        return error = "the image is signed: its signature would no longer match (sign after writing resources)", false;
    }
    if (raw_end < size) {
        return error = "data after the last section (" + std::to_string(size - raw_end) +
                       " bytes, e.g. an appended archive or symbols) would be lost",
               false;
    }
    return true;
}

const uint8_t* PeImage::At(uint32_t rva, uint32_t size) const {
    for (const Section& s : sections_) {
        if (rva >= s.virtual_address && uint64_t{rva} + size <= uint64_t{s.virtual_address} + s.raw_size &&
            (s.virtual_size == 0 || uint64_t{rva} + size <= uint64_t{s.virtual_address} + s.virtual_size)) {
            return bytes_.data() + s.raw_pointer + (rva - s.virtual_address);
        }
    }
    return nullptr;
}

bool PeImage::ReadTree(std::string& error) {
    const uint8_t* entry = bytes_.data() + optional_ + kDataDirectories + 8 * kResourceDirectory;
    const uint32_t base = ReadLE<uint32_t>(entry), size = ReadLE<uint32_t>(entry + 4);
    if (base == 0 && size == 0) return true;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (base >= s.virtual_address && base < s.VirtualEnd()) {
            resource_section_ = i;
        }
    }
    if (!resource_section_) return error = "the resource directory lies in no section", false;
    const Section& section = sections_[*resource_section_];
    // Every offset in the tree is relative to its start and stays inside the readable part of its section.
    const uint64_t readable_end =
        uint64_t{section.virtual_address} +
        std::min(section.raw_size, section.virtual_size ? section.virtual_size : section.raw_size);
    if (base >= readable_end) return error = "the resource directory lies outside its section's data", false;
    const uint32_t limit = static_cast<uint32_t>(readable_end - base);
    std::set<uint32_t> seen;  // each directory is read once: a tree that loops or shares directories is refused
    const std::string bad = "damaged resource tree: ";

    struct Entry {
        ResId id;
        uint32_t target;
    };
    auto read_directory = [&](uint32_t offset, std::vector<Entry>& entries) {
        if (!seen.insert(offset).second) return error = bad + "a directory is used twice", false;
        if (offset > limit || limit - offset < 16) return error = bad + "a directory lies outside the section", false;
        const uint8_t* at = At(base + offset, 16);
        const uint32_t named = ReadLE<uint16_t>(at + 12), ids = ReadLE<uint16_t>(at + 14);
        if ((limit - offset - 16) / 8 < named + ids)
            return error = bad + "a directory's entries run past the section", false;
        at = At(base + offset + 16, 8 * (named + ids));
        entries.clear();
        for (uint32_t i = 0; i < named + ids; ++i, at += 8) {
            const uint32_t name = ReadLE<uint32_t>(at), target = ReadLE<uint32_t>(at + 4);
            if ((name & kNamed) != 0) {
                const uint32_t text = name & ~kNamed;
                if (text > limit || limit - text < 2) return error = bad + "a name lies outside the section", false;
                const uint32_t length = ReadLE<uint16_t>(At(base + text, 2));
                if ((limit - text - 2) / 2 < length) return error = bad + "a name runs past the section", false;
                const uint8_t* units = At(base + text + 2, 2 * length);
                std::u16string value;
                for (uint32_t k = 0; k < length; ++k)
                    value.push_back(static_cast<char16_t>(ReadLE<uint16_t>(units + 2 * k)));
                entries.push_back({ResId(std::move(value)), target});
            } else if (name > 0xFFFF) {
                return error = bad + "an id above 65535", false;
            } else {
                entries.push_back({ResId(static_cast<uint16_t>(name)), target});
            }
        }
        return true;
    };

    std::vector<Entry> types, names, languages;
    if (!read_directory(0, types)) return false;
    for (const Entry& type : types) {
        if ((type.target & kSubdirectory) == 0) return error = bad + "a type entry is no directory", false;
        if (tree_.count(type.id)) return error = bad + "type " + type.id.Text() + " appears twice", false;
        Names& by_name = tree_[type.id];
        if (!read_directory(type.target & ~kSubdirectory, names)) return false;
        for (const Entry& name : names) {
            const std::string where = type.id.Text() + "/" + name.id.Text();
            if ((name.target & kSubdirectory) == 0) return error = bad + where + " is no directory", false;
            if (by_name.count(name.id)) return error = bad + where + " appears twice", false;
            Languages& by_language = by_name[name.id];
            if (!read_directory(name.target & ~kSubdirectory, languages)) return false;
            for (const Entry& language : languages) {
                if (language.id.IsName() || (language.target & kSubdirectory) != 0) {
                    return error = bad + where + " has a language entry that is no data", false;
                }
                if (by_language.count(language.id.Id())) return error = bad + where + " repeats a language", false;
                if (language.target > limit || limit - language.target < 16) {
                    return error = bad + where + "'s data entry lies outside the section", false;
                }
                const uint8_t* leaf = At(base + language.target, 16);
                const uint32_t rva = ReadLE<uint32_t>(leaf), length = ReadLE<uint32_t>(leaf + 4);
                const uint8_t* data = At(rva, length);
                if (data == nullptr) return error = bad + where + "'s data lies outside the file's sections", false;
                by_language[language.id.Id()].assign(data, data + length);
            }
        }
    }
    return true;
}

const std::vector<uint8_t>* PeImage::Find(const ResId& type, const ResId& name,
                                          std::optional<uint16_t> language) const {
    auto t = tree_.find(type);
    if (t == tree_.end()) return nullptr;
    auto n = t->second.find(name);
    if (n == t->second.end() || n->second.empty()) return nullptr;
    if (!language) return &n->second.begin()->second;
    auto l = n->second.find(*language);
    return l == n->second.end() ? nullptr : &l->second;
}

bool PeImage::SetResource(const ResId& type, const ResId& name, std::vector<uint8_t> data, std::string& error) {
    uint16_t language = 0;
    auto t = tree_.find(type);
    if (t != tree_.end()) {
        auto n = t->second.find(name);
        if (n != t->second.end() && n->second.size() == 1) language = n->second.begin()->first;
    }
    return SetResource(type, name, language, std::move(data), error);
}

bool PeImage::SetResource(const ResId& type, const ResId& name, uint16_t language, std::vector<uint8_t> data,
                          std::string& error) {
    for (const ResId* id : {&type, &name}) {
        error = id->Problem();
        if (!error.empty()) return false;
    }
    if (data.size() > 0x7FFFFFFF) return error = "resource " + type.Text() + "/" + name.Text() + ": over 2 GiB", false;
    tree_[type][name][language] = std::move(data);
    return true;
}

bool PeImage::RemoveResource(const ResId& type, const ResId& name) {
    auto t = tree_.find(type);
    if (t == tree_.end() || t->second.erase(name) == 0) return false;
    if (t->second.empty()) tree_.erase(t);
    return true;
}

bool PeImage::RemoveResource(const ResId& type, const ResId& name, uint16_t language) {
    auto t = tree_.find(type);
    if (t == tree_.end()) return false;
    auto n = t->second.find(name);
    if (n == t->second.end() || n->second.erase(language) == 0) return false;
    if (n->second.empty()) t->second.erase(n);
    if (t->second.empty()) tree_.erase(t);
    return true;
}

bool PeImage::LayOut(uint32_t va, std::vector<uint8_t>& out, std::string& error) const {
    // Directories first (the root, the types', the names'), then the data entries, the names' strings, the data.
    auto table = [](size_t entries) { return 16 + 8 * uint64_t{entries}; };
    uint64_t end = table(tree_.size());
    size_t leaves = 0;
    for (const auto& [type, names] : tree_) {
        end += table(names.size());
        for (const auto& [name, languages] : names) leaves += languages.size();
    }
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) end += table(languages.size());
    }
    const uint64_t entries_at = end;
    end += 16 * uint64_t{leaves};
    const uint64_t strings_at = end;
    for (const auto& [type, names] : tree_) {
        if (type.IsName()) end += 2 + 2 * uint64_t{type.Name().size()};
        for (const auto& [name, languages] : names) {
            if (name.IsName()) end += 2 + 2 * uint64_t{name.Name().size()};
        }
    }
    const uint64_t data_at = AlignUp(end, 8);
    end = data_at;
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) {
            for (const auto& [language, data] : languages) end = AlignUp(end, 8) + data.size();
        }
    }
    if (end > 0x7FFFFFFF || va + end > 0xFFFFFFFFu)
        return error = "the resources exceed the image's 2 GiB limit", false;

    out.reserve(AlignUp(out.size() + end, file_alignment_));  // one allocation, however large the payload
    ByteWriter w(std::move(out));
    uint32_t next_directory = static_cast<uint32_t>(table(tree_.size()));
    uint32_t next_entry = static_cast<uint32_t>(entries_at), next_string = static_cast<uint32_t>(strings_at);
    uint64_t next_data = data_at;
    auto directory = [&](size_t named, size_t ids) {
        w.Put<uint32_t>(0);  // characteristics
        w.Put<uint32_t>(0);  // time stamp: none, for reproducible output
        w.Put<uint32_t>(0);  // version
        w.Put<uint16_t>(static_cast<uint16_t>(named));
        w.Put<uint16_t>(static_cast<uint16_t>(ids));
    };
    auto key = [&](const ResId& id) {
        if (id.IsName()) {
            w.Put<uint32_t>(kNamed | next_string);
            next_string += static_cast<uint32_t>(2 + 2 * id.Name().size());
        } else {
            w.Put<uint32_t>(id.Id());
        }
    };
    auto counts = [](const auto& map) {
        size_t named = 0;
        for (const auto& item : map) named += item.first.IsName() ? 1 : 0;
        return std::make_pair(named, map.size() - named);
    };
    // Root, then per type its names, then per name its languages: each level's tables in the order they are used.
    auto [named_types, id_types] = counts(tree_);
    directory(named_types, id_types);
    for (const auto& [type, names] : tree_) {
        key(type);
        w.Put<uint32_t>(kSubdirectory | next_directory);
        next_directory += static_cast<uint32_t>(table(names.size()));
    }
    for (const auto& [type, names] : tree_) {
        auto [named, ids] = counts(names);
        directory(named, ids);
        for (const auto& [name, languages] : names) {
            key(name);
            w.Put<uint32_t>(kSubdirectory | next_directory);
            next_directory += static_cast<uint32_t>(table(languages.size()));
        }
    }
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) {
            directory(0, languages.size());
            for (const auto& [language, data] : languages) {
                w.Put<uint32_t>(language);
                w.Put<uint32_t>(next_entry);
                next_entry += 16;
            }
        }
    }
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) {
            for (const auto& [language, data] : languages) {
                next_data = AlignUp(next_data, 8);
                w.Put<uint32_t>(static_cast<uint32_t>(va + next_data));
                w.Put<uint32_t>(static_cast<uint32_t>(data.size()));
                w.Put<uint32_t>(0);  // code page
                w.Put<uint32_t>(0);
                next_data += data.size();
            }
        }
    }
    auto string = [&](const ResId& id) {
        if (!id.IsName()) return;
        w.Put<uint16_t>(static_cast<uint16_t>(id.Name().size()));
        w.PutUtf16(id.Name());
    };
    // In the order the keys took their offsets: the types', then the names' type by type.
    for (const auto& [type, names] : tree_) string(type);
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) string(name);
    }
    for (const auto& [type, names] : tree_) {
        for (const auto& [name, languages] : names) {
            for (const auto& [language, data] : languages) {
                w.Align(8);  // the section starts aligned, so offsets and addresses align alike
                w.Put(data);
            }
        }
    }
    out = w.Take();
    return true;
}

bool PeImage::ReplaceableInPlace() const {
    if (!resource_section_) return false;
    const Section& rsrc = sections_[*resource_section_];
    const uint8_t* directory = bytes_.data() + optional_ + kDataDirectories;
    if (ReadLE<uint32_t>(directory + 8 * kResourceDirectory) != rsrc.virtual_address) return false;
    for (const Section& s : sections_) {
        if (&s == &rsrc) continue;
        if (s.virtual_address > rsrc.virtual_address) return false;
        if (s.raw_size != 0 && (rsrc.raw_size == 0 || s.raw_pointer > rsrc.raw_pointer)) return false;
    }
    // Nothing else the loader reads may lie in it (the section is dropped and written anew).
    for (uint32_t i = 0; i < directories_; ++i) {
        const uint32_t rva = ReadLE<uint32_t>(directory + 8 * i);
        if (i != kResourceDirectory && rva >= rsrc.virtual_address && rva < rsrc.VirtualEnd()) return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> PeImage::Write(std::string& error) const {
    try {
        return WriteImage(error);
    } catch (const std::bad_alloc&) {
        return error = "out of memory writing the image", std::nullopt;
    } catch (const std::length_error&) {
        return error = "the image is too large for this system's memory", std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> PeImage::WriteImage(std::string& error) const {
    const bool in_place = ReplaceableInPlace();
    uint64_t virtual_end = 0, raw_end = size_of_headers_;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (in_place && i == *resource_section_) continue;
        virtual_end = std::max<uint64_t>(virtual_end, AlignUp(s.VirtualEnd(), section_alignment_));
        if (s.raw_size) raw_end = std::max<uint64_t>(raw_end, uint64_t{s.raw_pointer} + s.raw_size);
    }
    size_t header_at = 0;
    uint32_t va = 0, raw_pointer = 0, characteristics = kInitializedData | kMemRead, old_raw = 0;
    const uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    const uint8_t* name = kName;
    if (in_place) {
        const Section& rsrc = sections_[*resource_section_];
        header_at = table_ + kSectionHeader * *resource_section_;
        va = rsrc.virtual_address;
        raw_pointer = rsrc.raw_size ? rsrc.raw_pointer : static_cast<uint32_t>(AlignUp(raw_end, file_alignment_));
        characteristics = rsrc.characteristics;
        name = bytes_.data() + header_at;
        old_raw = rsrc.raw_size;
    } else {
        header_at = table_ + kSectionHeader * sections_.size();
        uint64_t first_raw = size_of_headers_;
        for (const Section& s : sections_) {
            if (s.raw_size) first_raw = std::min<uint64_t>(first_raw, s.raw_pointer);
        }
        if (header_at + kSectionHeader > first_raw ||
            std::any_of(bytes_.begin() + header_at, bytes_.begin() + header_at + kSectionHeader,
                        [](uint8_t b) { return b != 0; })) {
            return error = "no room in the headers for another section (the resources are not in the last one)",
                   std::nullopt;
        }
        va = static_cast<uint32_t>(virtual_end);
        raw_pointer = static_cast<uint32_t>(AlignUp(raw_end, file_alignment_));
        if (virtual_end > 0xFFFFFFFFu || AlignUp(raw_end, file_alignment_) > 0xFFFFFFFFu) {
            return error = "the image is too large for another section", std::nullopt;
        }
    }

    // Everything before the section as it was (the padding behind the other sections too), then the section.
    std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + std::min<size_t>(raw_pointer, bytes_.size()));
    out.resize(raw_pointer, 0);
    if (!LayOut(va, out, error)) return std::nullopt;
    const uint32_t virtual_size = static_cast<uint32_t>(out.size() - raw_pointer);
    const uint64_t file_size = AlignUp(out.size(), file_alignment_);
    const uint64_t image_size = AlignUp(uint64_t{va} + virtual_size, section_alignment_);
    if (file_size > 0xFFFFFFFFu || image_size > 0xFFFFFFFFu) {
        return error = "the image with its resources exceeds 4 GiB", std::nullopt;
    }
    out.resize(file_size, 0);
    const uint32_t raw_size = static_cast<uint32_t>(file_size - raw_pointer);

    uint8_t* header = out.data() + header_at;
    std::copy(name, name + 8, header);  // the in-place name copies onto itself
    StoreLE<uint32_t>(header + 8, virtual_size);
    StoreLE<uint32_t>(header + 12, va);
    StoreLE<uint32_t>(header + 16, raw_size);
    StoreLE<uint32_t>(header + 20, raw_pointer);
    std::fill(header + 24, header + 36, 0);  // no relocations or line numbers
    StoreLE<uint32_t>(header + 36, characteristics);
    if (!in_place) {
        const size_t count_at = optional_ - 24 + 6;
        StoreLE<uint16_t>(out.data() + count_at, static_cast<uint16_t>(sections_.size() + 1));
    }
    uint8_t* optional = out.data() + optional_;
    // The linker's own sum stays as it was, changed only by what this section adds or drops.
    const int64_t initialized = int64_t{ReadLE<uint32_t>(optional + kSizeOfInitializedData)} + raw_size - old_raw;
    StoreLE<uint32_t>(optional + kSizeOfInitializedData,
                      static_cast<uint32_t>(std::clamp<int64_t>(initialized, 0, 0xFFFFFFFF)));
    StoreLE<uint32_t>(optional + kSizeOfImage, static_cast<uint32_t>(std::max<uint64_t>(image_size, virtual_end)));
    StoreLE<uint32_t>(optional + kDataDirectories + 8 * kResourceDirectory, va);
    StoreLE<uint32_t>(optional + kDataDirectories + 8 * kResourceDirectory + 4, virtual_size);
    StoreLE<uint32_t>(optional + kCheckSum, Checksum(out, optional_ + kCheckSum));
    return out;
}

uint32_t PeImage::Checksum(const std::vector<uint8_t>& file, size_t checksum_at) {
    const size_t size = file.size();
    auto byte = [&](size_t i) -> uint32_t {
        return i < size && (i < checksum_at || i >= checksum_at + 4) ? file[i] : 0;
    };
    uint64_t sum = 0;
    for (size_t i = 0; i < size; i += 2) {
        sum += byte(i) | byte(i + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + size);
}

}  // namespace pymbuild
