// A PE32 (i386) executable's resources: read the tree a stub carries, change it, write the image with a new .rsrc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pymbuild {

// A resource type or name: a number or a name. Ordered as the loader searches a directory: names first, by their
// upper-case UTF-16 units, then numbers ascending.
class ResId {
public:
    // A number (RT_VERSION is 16, RT_MANIFEST 24 ...).
    ResId(uint16_t id) : id_(id) {}
    // A name from UTF-8 text, its ASCII letters upper-cased: the resource compiler stores names so and FindResource
    // looks them up so ("lua" and "LUA" are one name).
    ResId(std::string_view name);
    ResId(const char* name) : ResId(std::string_view(name)) {}
    // A name exactly as its UTF-16 units read (a stub's own names are kept as they are).
    explicit ResId(std::u16string name) : name_(std::move(name)), named_(true) {}

    bool IsName() const { return named_; }
    uint16_t Id() const { return id_; }
    const std::u16string& Name() const { return name_; }
    // The number in decimal or the name in UTF-8, for messages.
    std::string Text() const;
    // Empty when the writer can store it so that FindResource finds it; otherwise why not ("resource name "x": ...").
    std::string Problem() const;

    bool operator<(const ResId& other) const;
    bool operator==(const ResId& other) const { return !(*this < other) && !(other < *this); }

private:
    uint16_t id_ = 0;
    std::u16string name_;
    bool named_ = false;
};

// The standard resource types the builder writes.
namespace rt {
constexpr uint16_t kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;
}

class PeImage {
public:
    using Languages = std::map<uint16_t, std::vector<uint8_t>>;  // language id -> the resource's bytes
    using Names = std::map<ResId, Languages>;
    using Tree = std::map<ResId, Names>;  // type -> name -> language -> bytes

    // Takes the bytes of a PE32 i386 file and reads its resources; nullopt with a one-line reason in `error` for
    // anything else or anything this writer could not rewrite soundly (a signed image, data after the last section).
    static std::optional<PeImage> Parse(std::vector<uint8_t> bytes, std::string& error);

    // Every resource, the stub's own and those set since.
    const Tree& Resources() const { return tree_; }
    // The bytes of one resource: of `language`, or without it of the only or the lowest language; null if absent.
    const std::vector<uint8_t>* Find(const ResId& type, const ResId& name,
                                     std::optional<uint16_t> language = std::nullopt) const;

    // Sets a resource, replacing what was there. Without a language it takes the one the stub gave the resource
    // when it has exactly one, else neutral (0): the engine's FindResource asks for neutral. False with the reason
    // in `error` for a type or name FindResource could not find.
    bool SetResource(const ResId& type, const ResId& name, std::vector<uint8_t> data, std::string& error);
    bool SetResource(const ResId& type, const ResId& name, uint16_t language, std::vector<uint8_t> data,
                     std::string& error);
    // Removes a resource in every language, or in one; false when there was none.
    bool RemoveResource(const ResId& type, const ResId& name);
    bool RemoveResource(const ResId& type, const ResId& name, uint16_t language);

    // The image with its resources laid out in a new .rsrc: in place of the old one when it is the last section,
    // else as a new last section (the old one's bytes stay, unused). Headers, sizes and the checksum updated; the
    // same image and resources always give the same bytes. nullopt with the reason when it cannot be written.
    std::optional<std::vector<uint8_t>> Write(std::string& error) const;

    // The PE checksum of a file: its 16-bit words summed with end-around carry, the 4 bytes at `checksum_at`
    // taken as zero, plus the file's length.
    static uint32_t Checksum(const std::vector<uint8_t>& file, size_t checksum_at);

private:
    struct Section {
        uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
        // Where the next section may start at the earliest (before alignment): the larger size counts.
        uint64_t VirtualEnd() const { return uint64_t{virtual_address} + std::max(virtual_size, raw_size); }
    };

    PeImage() = default;
    bool ReadHeaders(std::string& error);
    bool ReadTree(std::string& error);
    // The file bytes of [rva, rva + size) when they lie within one section's raw data, else null.
    const uint8_t* At(uint32_t rva, uint32_t size) const;
    std::optional<std::vector<uint8_t>> WriteImage(std::string& error) const;  // Write() but for memory errors
    // Appends the resource section for virtual address `va` to `out`; false if it cannot be addressed.
    bool LayOut(uint32_t va, std::vector<uint8_t>& out, std::string& error) const;
    // Whether the old resource section can be replaced where it is.
    bool ReplaceableInPlace() const;

    std::vector<uint8_t> bytes_;
    size_t optional_ = 0;  // file offset of the optional header
    size_t table_ = 0;     // file offset of the section table
    uint32_t section_alignment_ = 0, file_alignment_ = 0, size_of_headers_ = 0, directories_ = 0;
    std::vector<Section> sections_;
    std::optional<size_t> resource_section_;  // the section the resource directory starts in
    Tree tree_;
};

}  // namespace pymbuild
