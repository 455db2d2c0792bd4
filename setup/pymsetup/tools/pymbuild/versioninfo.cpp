// Lays out VS_VERSIONINFO: nested blocks of (length, value length, type, key, value, children), 32-bit aligned.
#include "versioninfo.h"

#include "lebytes.h"

namespace pymbuild {
namespace {

// Builds a version resource as a tree of Block values, then writes it out in one depth-first pass.
// VersionInfo::Bytes lays down the fixed numbers, turns each string pair into a leaf block, and
// hangs strings and translation under one root. Emit then writes that tree and fills in each
// length once its block is complete. The first failure puts its reason in `error` and ends the
// build with nullopt. ParseVersion stands apart and turns dotted text into the four numbers that
// such a version holds.
struct Block {
    std::u16string key;
    uint16_t type = 1;  // 1: text value, 0: binary value
    std::vector<uint8_t> value;
    uint16_t value_length = 0;  // in bytes for binary values, in UTF-16 units (with the terminator) for text
    std::vector<Block> children;
};

// Recursive: a child is written into the same buffer, so its bytes count in the length of every
// block around it.
bool Emit(const Block& block, ByteWriter& w, std::string& error) {
    const size_t start = w.Size();
    w.Put<uint16_t>(0);  // wLength, known at the end
    w.Put<uint16_t>(block.value_length);
    w.Put<uint16_t>(block.type);
    w.PutUtf16(block.key);
    w.Put<uint16_t>(0);
    w.Align(4);
    w.Put(block.value);
    for (const Block& child : block.children) {
        // Padding goes before a child, not after it, so a block's length leaves out the gap behind
        // it. A child ending at offset 70 is followed by one at 72, and those 2 bytes count only
        // in the enclosing blocks.
        w.Align(4);
        if (!Emit(child, w, error)) return false;
    }
    const size_t length = w.Size() - start;
    // The length field has 16 bits, so a larger block must stop here before the cast cuts its
    // size.
    if (length > 0xFFFF) return error = "the version information is larger than 64 KiB", false;
    w.PutAt<uint16_t>(start, static_cast<uint16_t>(length));
    return true;
}

bool Text(const std::string& utf8, std::u16string& out, std::string& error) {
    if (!Utf8ToUtf16(utf8, out)) return error = "version string \"" + utf8 + "\" is no UTF-8 text", false;
    // Keys end at their first NUL, so one inside the text would make a reader take the rest for
    // padding or value.
    if (out.find(u'\0') != std::u16string::npos) return error = "version string with a NUL character", false;
    return true;
}

std::string HexWord(uint16_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills from the right, lowest four bits first: 0x04B0 gives '0', 'b', '4', '0' from the end,
    // so "04b0".
    for (int i = 3; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
    return text;
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view text, std::string& error) {
    Version version{};
    size_t part = 0, at = 0;
    const std::string why = "version \"" + std::string(text) + "\": ";
    while (true) {
        if (part == 4) return error = why + "more than four numbers", std::nullopt;
        uint32_t value = 0;
        size_t digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            // Checked after every digit, so `value` never passes 655359 and cannot wrap, however
            // many digits follow.
            if (value > 0xFFFF) return error = why + "a number above 65535", std::nullopt;
        }
        if (digits == 0) return error = why + "expected numbers a.b.c.d", std::nullopt;
        version[part++] = static_cast<uint16_t>(value);
        // Success is possible only right after a number, so "1.2." fails on the next turn for want
        // of digits. Parts not reached keep their zero.
        if (at == text.size()) return version;
        if (text[at++] != '.') return error = why + "expected numbers a.b.c.d", std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> VersionInfo::Bytes(std::string& error) const {
    ByteWriter fixed;
    auto high_low = [&](const Version& v) {
        fixed.Put<uint32_t>(static_cast<uint32_t>(v[0]) << 16 | v[1]);
        fixed.Put<uint32_t>(static_cast<uint32_t>(v[2]) << 16 | v[3]);
    };
    fixed.Put<uint32_t>(0xFEEF04BD);  // signature
    fixed.Put<uint32_t>(0x00010000);  // structure version 1.0
    high_low(file_version);
    high_low(product_version);
    for (uint32_t field : {file_flags_mask, file_flags, file_os, file_type, file_subtype}) fixed.Put<uint32_t>(field);
    fixed.Put<uint32_t>(0);  // no file date: the same inputs give the same bytes
    fixed.Put<uint32_t>(0);

    Block table{u"", 1, {}, 0, {}};
    std::string block_key = HexWord(language) + HexWord(code_page);
    table.key.assign(block_key.begin(), block_key.end());
    for (const auto& [key, value] : strings) {
        // Looks only at earlier pairs and stops at its own, known by address. The comparison is
        // exact, so keys differing in letter case both pass.
        for (const auto& other : strings) {
            if (&other.first == &key) break;
            if (other.first == key) return error = "version string \"" + key + "\" given twice", std::nullopt;
        }
        Block entry;
        if (!Text(key, entry.key, error)) return std::nullopt;
        if (entry.key.empty()) return error = "version string with an empty name", std::nullopt;
        std::u16string text;
        if (!Text(value, text, error)) return std::nullopt;
        // The terminator must fit the 16-bit count too, so 65534 units is the limit here. Emit's
        // byte limit is tighter: 40000 letters pass this test and fail there.
        if (text.size() >= 0xFFFF) return error = "version string \"" + key + "\" is too long", std::nullopt;
        ByteWriter units;
        units.PutUtf16(text);
        units.Put<uint16_t>(0);
        entry.value = units.Take();
        entry.value_length = static_cast<uint16_t>(text.size() + 1);
        table.children.push_back(std::move(entry));
    }
    ByteWriter translation;
    translation.Put<uint16_t>(language);
    translation.Put<uint16_t>(code_page);

    // 52 is the thirteen 32-bit fields put into `fixed`, 4 bytes each.
    Block root{u"VS_VERSION_INFO", 0, fixed.Take(), 52, {}};
    root.children.push_back(Block{u"StringFileInfo", 1, {}, 0, {std::move(table)}});
    root.children.push_back(Block{u"VarFileInfo", 1, {}, 0, {Block{u"Translation", 0, translation.Take(), 4, {}}}});
    ByteWriter w;
    if (!Emit(root, w, error)) return std::nullopt;
    return w.Take();
}

}  // namespace pymbuild
