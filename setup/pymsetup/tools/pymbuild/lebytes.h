// Little-endian reading and writing of binary formats, the same on every host whatever its byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pymbuild {

// Reads an unsigned little-endian value of N bytes at `at`; the caller has checked the bounds.
template <typename T>
T ReadLE(const uint8_t* at) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(at[i]) << (8 * i));
    return value;
}

// Writes `value` little-endian over the bytes at `at`.
template <typename T>
void StoreLE(uint8_t* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A growing buffer of little-endian output.
class ByteWriter {
public:
    ByteWriter() = default;
    // Goes on after what `start` already holds.
    explicit ByteWriter(std::vector<uint8_t> start) : bytes_(std::move(start)) {}
    template <typename T>
    void Put(T value) {
        size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        StoreLE<T>(bytes_.data() + at, value);
    }
    // Overwrites a value written before, at `at` (a length known only once what follows is written).
    template <typename T>
    void PutAt(size_t at, T value) {
        StoreLE<T>(bytes_.data() + at, value);
    }
    void Put(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // UTF-16 units, each little-endian, without a terminator.
    void PutUtf16(std::u16string_view text) {
        for (char16_t unit : text) Put<uint16_t>(unit);
    }
    // Zero bytes up to the next multiple of `alignment`.
    void Align(size_t alignment) { bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment); }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// UTF-8 as UTF-16; false for text that is no well-formed UTF-8 (overlong forms and surrogates included).
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace pymbuild
