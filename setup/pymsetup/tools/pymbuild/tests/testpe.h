// Small PE32 images made in memory for the resource writer's tests: headers, the sections asked for, nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lebytes.h"

namespace pymbuild::testpe {

constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000, kHeaders = 0x200;
constexpr uint32_t kCode = 0x60000020, kData = 0x40000040;
constexpr size_t kPe = 0x40, kOptional = kPe + 24, kTable = kOptional + 224;

struct Section {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t characteristics = kData;
};

struct Options {
    std::vector<Section> sections;
    std::optional<size_t> resources;  // the section the resource directory points at, from its start
    uint16_t machine = 0x14C;
    uint16_t magic = 0x10B;
    uint32_t certificate_size = 0;
};

// `file` with the bytes at `at` replaced by `with`: a damaged copy.
inline std::vector<uint8_t> Changed(std::vector<uint8_t> file, size_t at, const std::vector<uint8_t>& with) {
    std::copy(with.begin(), with.end(), file.begin() + at);
    return file;
}

// Section i lies at virtual address 0x1000 * (i + 1) (each section is smaller than 0x1000).
inline uint32_t VirtualAddress(size_t section) { return static_cast<uint32_t>(kSectionAlignment * (section + 1)); }

inline std::vector<uint8_t> Build(const Options& options) {
    ByteWriter w;
    w.Put<uint16_t>(0x5A4D);  // "MZ"
    w.Align(0x3C);
    w.Put<uint32_t>(kPe);
    w.Put<uint32_t>(0x00004550);  // "PE\0\0"
    w.Put<uint16_t>(options.machine);
    w.Put<uint16_t>(static_cast<uint16_t>(options.sections.size()));
    w.Put<uint32_t>(0);  // time stamp
    w.Put<uint32_t>(0);  // no symbols
    w.Put<uint32_t>(0);
    w.Put<uint16_t>(224);     // optional header size
    w.Put<uint16_t>(0x0102);  // executable, 32-bit
    uint32_t code = 0, initialized = 0;
    for (const Section& s : options.sections) {
        const uint32_t raw = (static_cast<uint32_t>(s.data.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
        (s.characteristics & 0x20 ? code : initialized) += raw;
    }
    const uint32_t image_size = VirtualAddress(options.sections.size());
    w.Put<uint16_t>(options.magic);
    w.Put<uint16_t>(0x0E02);  // linker version
    w.Put<uint32_t>(code);
    w.Put<uint32_t>(initialized);
    w.Put<uint32_t>(0);
    w.Put<uint32_t>(VirtualAddress(0));  // entry point
    w.Put<uint32_t>(VirtualAddress(0));  // base of code
    w.Put<uint32_t>(VirtualAddress(1));  // base of data
    w.Put<uint32_t>(0x400000);
    w.Put<uint32_t>(kSectionAlignment);
    w.Put<uint32_t>(kFileAlignment);
    for (uint16_t version : {6, 1, 0, 0, 6, 1}) w.Put<uint16_t>(version);
    w.Put<uint32_t>(0);
    w.Put<uint32_t>(image_size);
    w.Put<uint32_t>(kHeaders);
    w.Put<uint32_t>(0);       // checksum
    w.Put<uint16_t>(3);       // console
    w.Put<uint16_t>(0x8140);  // terminal-server aware, NX compatible, dynamic base
    for (uint32_t size : {0x200000, 0x1000, 0x100000, 0x1000}) w.Put<uint32_t>(size);
    w.Put<uint32_t>(0);
    w.Put<uint32_t>(16);
    for (uint32_t i = 0; i < 16; ++i) {
        const bool resources = i == 2 && options.resources;
        w.Put<uint32_t>(resources ? VirtualAddress(*options.resources) : 0);
        w.Put<uint32_t>(resources ? static_cast<uint32_t>(options.sections[*options.resources].data.size())
                        : i == 4  ? options.certificate_size
                                  : 0);
    }
    uint32_t raw_at = kHeaders;
    for (size_t i = 0; i < options.sections.size(); ++i) {
        const Section& s = options.sections[i];
        const uint32_t raw = (static_cast<uint32_t>(s.data.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
        std::string name = s.name;
        name.resize(8, '\0');
        for (char c : name) w.Put<uint8_t>(static_cast<uint8_t>(c));
        w.Put<uint32_t>(static_cast<uint32_t>(s.data.size()));
        w.Put<uint32_t>(VirtualAddress(i));
        w.Put<uint32_t>(raw);
        w.Put<uint32_t>(raw ? raw_at : 0);
        for (int k = 0; k < 3; ++k) w.Put<uint32_t>(0);
        w.Put<uint32_t>(s.characteristics);
        raw_at += raw;
    }
    w.Align(kHeaders);
    for (const Section& s : options.sections) {
        w.Put(s.data);
        w.Align(kFileAlignment);
    }
    return w.Take();
}

// A resource tree laid out by hand, as another tool may have written it (the name string between the
// directories and the data): RT_MANIFEST 1 in language 1033, and a type named "MUI" with a name "CFG", language 0.
inline std::vector<uint8_t> HandLaidTree(uint32_t va, const std::vector<uint8_t>& manifest,
                                         const std::vector<uint8_t>& config) {
    ByteWriter w;
    auto directory = [&](uint16_t named, uint16_t ids) {
        for (int i = 0; i < 3; ++i) w.Put<uint32_t>(0);
        w.Put<uint16_t>(named);
        w.Put<uint16_t>(ids);
    };
    auto entry = [&](uint32_t name, uint32_t target) {
        w.Put<uint32_t>(name);
        w.Put<uint32_t>(target);
    };
    // 0x00 root: "MUI" (string at 0xA0), 24
    directory(1, 1);
    entry(0x800000A0, 0x80000020);
    entry(24, 0x80000038);
    // 0x20 MUI: "CFG" (string at 0xA8)
    directory(1, 0);
    entry(0x800000A8, 0x80000050);
    // 0x38 24: 1
    directory(0, 1);
    entry(1, 0x80000068);
    // 0x50 MUI/CFG: language 0 -> data entry 0x80
    directory(0, 1);
    entry(0, 0x80);
    // 0x68 24/1: language 1033 -> data entry 0x90
    directory(0, 1);
    entry(1033, 0x90);
    // 0x80, 0x90 data entries; data from 0xB0
    const uint32_t config_at = 0xB0, manifest_at = static_cast<uint32_t>(0xB0 + ((config.size() + 3) & ~size_t{3}));
    for (auto [at, size] : {std::pair{config_at, config.size()}, std::pair{manifest_at, manifest.size()}}) {
        w.Put<uint32_t>(va + at);
        w.Put<uint32_t>(static_cast<uint32_t>(size));
        w.Put<uint32_t>(0);
        w.Put<uint32_t>(0);
    }
    // 0xA0, 0xA8 the names
    for (const char16_t* name : {u"MUI", u"CFG"}) {
        w.Put<uint16_t>(3);
        w.PutUtf16(name);
        w.Align(8);
    }
    w.Put(config);
    w.Align(4);
    w.Put(manifest);
    return w.Take();
}

}  // namespace pymbuild::testpe
