// The builder tests' fixtures: a scratch folder removed afterwards, and small PNG images, good or with one fault.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace pymbuild::test {

class Folder {
public:
    Folder() {
        // Other checkouts run these tests at the same time: a random name keeps their folders apart.
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() /
                    ("pymbuild_test_" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file (its folders made as needed) and returns its path as a string.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
        return file.string();
    }
    void Remove(const std::string& name) const { std::filesystem::remove(path_ / name); }

private:
    std::filesystem::path path_;
};

inline std::string Chunk(std::string_view type, std::string_view data) {
    std::string out;
    const auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
    };
    put32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

// A PNG of zero pixels (rows filtered with "none"); `fault` spoils it: "tEXt" (a chunk before the header),
// "noPLTE", "short" / "long" (image data a byte short or long), "filter" (an unknown row filter), "noIDAT",
// "CRIT" (an unknown critical chunk). Huge images get no real pixel data: the header is what is checked.
inline std::string Png(uint32_t w, uint32_t h, unsigned depth = 8, unsigned colour = 6, bool interlaced = false,
                       const std::string& fault = "") {
    std::string header;
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift & 0xFF);
    header += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = static_cast<uint64_t>(channels[colour % 7]) * depth;
    std::string raw;
    if (static_cast<uint64_t>(w) * h <= (1u << 20)) {
        static const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1}, dx[] = {8, 8, 4, 4, 2, 2, 1},
                              dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
            const uint64_t pw = interlaced ? (w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0) : w;
            const uint64_t ph = interlaced ? (h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0) : h;
            if (pw && ph) raw.append(ph * (1 + (pw * bits + 7) / 8), '\0');
        }
    }
    if (fault == "short") raw.pop_back();
    if (fault == "long") raw += '\0';
    if (fault == "filter") raw[0] = 7;
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    if (fault == "tEXt") out += Chunk("tEXt", "a\0b");
    out += Chunk("IHDR", header);
    if (colour == 3 && fault != "noPLTE") out += Chunk("PLTE", std::string(6, '\x7F'));
    if (fault != "noIDAT") out += Chunk("IDAT", packed);
    if (fault == "CRIT") out += Chunk("CRIT", "");
    return out + Chunk("IEND", "");
}

}  // namespace pymbuild::test
