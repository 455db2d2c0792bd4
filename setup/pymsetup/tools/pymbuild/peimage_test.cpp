// The resource writer: what it refuses, what it keeps, the loader's order and the headers it updates.
#include "peimage.h"

#include <gtest/gtest.h>

#include "lebytes.h"
#include "tests/testpe.h"

namespace pymbuild {
namespace {

using testpe::kOptional;
using testpe::kTable;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// These are the manifest's bytes, unlike rt::kManifest, which is the type number 24. Stub() puts
// them into its tree, so tests can compare what they read back with this constant.
const std::vector<uint8_t> kManifest = Bytes("<assembly manifestVersion=\"1.0\"/>");

testpe::Section Text() { return {".text", std::vector<uint8_t>(0x300, 0xC3), testpe::kCode}; }

// .text, .rsrc with the hand-laid tree, then optionally a section behind it.
std::vector<uint8_t> Stub(bool rsrc_last = true) {
    testpe::Options o;
    // Section order matters here: .rsrc must be the section at index 1, because both
    // VirtualAddress(1) and o.resources = 1 name it by that index. Data entries hold addresses
    // relative to the image, so a tree laid for another index would point outside its section.
    o.sections.push_back(Text());
    o.sections.push_back({".rsrc", testpe::HandLaidTree(testpe::VirtualAddress(1), kManifest, Bytes("cfg"))});
    o.resources = 1;
    if (!rsrc_last) o.sections.push_back({".reloc", std::vector<uint8_t>(0x40, 0x11), 0x42000040});
    return testpe::Build(o);
}

std::vector<uint8_t> NoRsrcStub() {
    testpe::Options o;
    o.sections.push_back(Text());
    o.sections.push_back({".data", std::vector<uint8_t>(0x20, 0x22)});
    return testpe::Build(o);
}

// A failed parse is reported without ending the test. PeImage has no public default constructor,
// so the fallback parses the plain stub to have some image to return; checks that follow such a
// failure describe that stub, not the input.
PeImage MustParse(std::vector<uint8_t> bytes) {
    std::string error;
    auto image = PeImage::Parse(std::move(bytes), error);
    EXPECT_TRUE(image) << error;
    return image ? *image : *PeImage::Parse(NoRsrcStub(), error);
}

std::vector<uint8_t> MustWrite(const PeImage& image) {
    std::string error;
    auto bytes = image.Write(error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : std::vector<uint8_t>{};
}

// Goes through the overload with an explicit language, so a language the stub already gave the
// resource is not taken over. Tests of that rule call SetResource directly.
void MustSet(PeImage& image, const ResId& type, const ResId& name, uint16_t language, std::vector<uint8_t> data) {
    std::string error;
    EXPECT_TRUE(image.SetResource(type, name, language, std::move(data), error)) << error;
}

// A resource's bytes, or a text saying it is missing (a failed check, not a crash).
std::vector<uint8_t> Found(const PeImage& image, const ResId& type, const ResId& name,
                           std::optional<uint16_t> language = std::nullopt) {
    // The fallback text names the type and name that were looked up, so a failed comparison shows
    // which resource was absent. A null pointer is not dereferenced.
    const std::vector<uint8_t>* data = image.Find(type, name, language);
    return data ? *data : Bytes("(missing " + type.Text() + "/" + name.Text() + ")");
}

// Reads without a bounds check: the caller must pass an offset with four bytes behind it.
uint32_t U32(const std::vector<uint8_t>& file, size_t at) { return ReadLE<uint32_t>(file.data() + at); }
uint16_t U16(const std::vector<uint8_t>& file, size_t at) { return ReadLE<uint16_t>(file.data() + at); }

struct SectionHeader {
    std::string name;
    uint32_t virtual_size, va, raw_size, raw_pointer;
};

std::vector<SectionHeader> Sections(const std::vector<uint8_t>& file) {
    std::vector<SectionHeader> list;
    // The section count is the 16-bit field 6 bytes behind the PE signature's start, and each
    // header takes 40 bytes. The list keeps the order of the table, so its indexes match those in
    // the test cases.
    for (size_t i = 0; i < U16(file, testpe::kPe + 6); ++i) {
        const size_t at = kTable + 40 * i;
        std::string name(file.begin() + at, file.begin() + at + 8);
        // The name field is 8 bytes padded with zeros, and a name that fills it has no terminator.
        // ".text" is cut to 5 characters; a name of 8 characters stays whole.
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        list.push_back({name, U32(file, at + 8), U32(file, at + 12), U32(file, at + 16), U32(file, at + 20)});
    }
    return list;
}

// The reason is a part of the expected message, not the whole of it: the test searches for it, so
// a message may add details around it.
struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
};

TEST(PeImage, RefusesWhatItCannotRewrite) {
    testpe::Options pe32plus, amd64, signed_image, none;
    // The options in none get no section on purpose, for the "no sections" case. The other three
    // differ from a plain image in one field each, so that field alone can cause the refusal.
    for (testpe::Options* o : {&pe32plus, &amd64, &signed_image}) o->sections.push_back(Text());
    pe32plus.magic = 0x20B;
    amd64.machine = 0x8664;
    signed_image.certificate_size = 0x400;
    std::vector<uint8_t> overlay = NoRsrcStub();
    overlay.insert(overlay.end(), {'7', 'z', 0xBC, 0xAF});
    const std::vector<uint8_t> no_rsrc = NoRsrcStub();
    std::vector<uint8_t> truncated = no_rsrc;
    // The last 0x100 bytes belong to .data, the second section. The message therefore speaks of
    // section 2: messages count from 1, while Sections() is indexed from 0.
    truncated.resize(truncated.size() - 0x100);
    std::vector<uint8_t> stub = Stub();
    // Patches to the tree are given relative to this file offset. The root's header takes 16
    // bytes, so its first entry is at 0x10 and its second at 0x18.
    const uint32_t rsrc_raw = Sections(stub)[1].raw_pointer;
    // Multi-byte patches are little-endian: {0xF0, 0xFF, 0xFF, 0x7F} reads as 0x7FFFFFF0. In
    // "directory used twice" the patch at 0x1C is the offset half of the root's second entry;
    // 0x80000020 marks a subdirectory (high bit) at 0x20, right behind the root's 16 + 2 * 8
    // bytes. In "name outside" the high bit marks a name instead, at offset 0x1000. kOptional + 96
    // + 16 is data directory 2, the resource one, at 8 bytes a directory.
    const std::vector<Refusal> cases = {
        {"text", Bytes("just some text, long enough to have an offset at 0x3c........................"),
         "not a PE file: no MZ header"},
        {"empty", {}, "not a PE file: no MZ header"},
        {"no PE signature", testpe::Changed(NoRsrcStub(), testpe::kPe, {'N', 'E'}), "not a PE file: no PE signature"},
        {"e_lfanew past the end", testpe::Changed(NoRsrcStub(), 0x3C, {0xF0, 0xFF, 0xFF, 0x7F}),
         "not a PE file: no PE signature"},
        {"PE32+", testpe::Build(pe32plus), "a 64-bit (PE32+) image, not PE32"},
        {"amd64", testpe::Build(amd64), "not an i386 image (machine 0x8664)"},
        {"no sections", testpe::Build(none), "the image has no sections"},
        {"truncated", truncated, "truncated: section 2 is cut off"},
        {"cut in the optional header", std::vector<uint8_t>(no_rsrc.begin(), no_rsrc.begin() + 0x100),
         "truncated: the file ends in the optional header"},
        {"headers only", std::vector<uint8_t>(no_rsrc.begin(), no_rsrc.begin() + 0x1C0),
         "truncated: the file ends in the headers"},
        {"signed", testpe::Build(signed_image), "the image is signed"},
        {"overlay", overlay, "data after the last section (4 bytes"},
        {"section in the headers", testpe::Changed(NoRsrcStub(), kTable + 20, {0x00, 0x01, 0, 0}),
         "section 1 overlaps the headers"},
        {"file alignment", testpe::Changed(NoRsrcStub(), kOptional + 36, {0x00, 0x01, 0, 0}), "inconsistent headers"},
        {"section table past the headers", testpe::Changed(NoRsrcStub(), testpe::kPe + 6, {8, 0}),
         "inconsistent headers"},
        {"huge root directory", testpe::Changed(stub, rsrc_raw + 12, {0xFF, 0xFF, 0xFF, 0xFF}),
         "damaged resource tree"},
        {"directory used twice", testpe::Changed(stub, rsrc_raw + 0x1C, {0x20, 0, 0, 0x80}),
         "damaged resource tree: a directory is used twice"},
        {"data outside", testpe::Changed(stub, rsrc_raw + 0x80, {0, 0, 0, 0x10}),
         "data lies outside the file's sections"},
        {"name outside", testpe::Changed(stub, rsrc_raw + 0x10, {0, 0x10, 0, 0x80}), "a name lies outside the section"},
        {"resource directory in no section", testpe::Changed(stub, kOptional + 96 + 16, {0, 0, 0, 0x10}),
         "the resource directory lies in no section"},
    };
    for (const Refusal& c : cases) {
        std::string error;
        EXPECT_FALSE(PeImage::Parse(c.bytes, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PeImage, ReadsTheStubsTreeAndKeepsItsLanguages) {
    PeImage image = MustParse(Stub());
    const PeImage::Tree& tree = image.Resources();
    // Fatal on a mismatch, because the next check dereferences begin(). "MUI" comes first there
    // since names sort before numbers such as 24.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.begin()->first.Text(), "MUI");
    EXPECT_EQ(Found(image, rt::kManifest, 1, 1033), kManifest);
    EXPECT_EQ(Found(image, "MUI", "CFG", 0), Bytes("cfg"));

    std::string error;
    // No language is given, and the stub has this manifest in exactly one, 1033, so the new bytes
    // replace that copy. The version resource set next is new and goes to neutral, 0.
    ASSERT_TRUE(image.SetResource(rt::kManifest, 1, Bytes("<assembly/>"), error)) << error;
    ASSERT_TRUE(image.SetResource(rt::kVersion, 1, Bytes("version"), error)) << error;
    PeImage back = MustParse(MustWrite(image));
    // Compares types, names, languages and bytes at once, so a resource lost or added by writing
    // and reading back also fails here.
    EXPECT_EQ(back.Resources(), image.Resources());
    const PeImage::Languages& manifest = back.Resources().at(ResId(rt::kManifest)).at(ResId(1));
    ASSERT_EQ(manifest.size(), 1u);
    EXPECT_EQ(manifest.begin()->first, 1033);  // the stub's language, not a second copy in neutral
    EXPECT_EQ(manifest.begin()->second, Bytes("<assembly/>"));
    EXPECT_EQ(back.Resources().at(ResId(rt::kVersion)).at(ResId(1)).count(0), 1u);
    EXPECT_EQ(Found(back, "MUI", "CFG"), Bytes("cfg"));
}

TEST(PeImage, RoundTripsEveryKindOfKey) {
    PeImage image = MustParse(NoRsrcStub());
    MustSet(image, "LUA", "GLOBAL_VAR.LUAC", 0, Bytes("chunk one"));
    // "lua" is upper-cased to the type the line before created, so both chunks end up as two names
    // under one type.
    MustSet(image, "lua", "instscript.luac", 0, Bytes("chunk two, lower-case names"));
    MustSet(image, "_7Z", "APP.7Z", 0, std::vector<uint8_t>(5000, 0x7A));
    // Two languages of one resource, set with the higher id first. Both must survive side by side,
    // and removing 0x0804 further down must leave the neutral one.
    MustSet(image, rt::kVersion, 1, 0x0804, Bytes("v"));
    MustSet(image, rt::kVersion, 1, 0, Bytes("neutral v"));
    // A resource of zero bytes is valid and must come back as present and empty, not as missing.
    MustSet(image, rt::kIcon, 7, 0, {});
    MustSet(image, 300, "NAMED UNDER AN ID", 0, Bytes("x"));
    const std::vector<uint8_t> written = MustWrite(image);
    PeImage back = MustParse(written);
    EXPECT_EQ(back.Resources(), image.Resources());
    EXPECT_EQ(Found(back, "LUA", "INSTSCRIPT.LUAC"), Bytes("chunk two, lower-case names"));
    // Compares addresses, not contents: both spellings must lead to the same stored vector. The
    // check before it has already shown that the resource exists.
    EXPECT_EQ(back.Find("LUA", "instscript.luac", 0), back.Find("LUA", "INSTSCRIPT.LUAC", 0));
    // A language given explicitly must match exactly. The resource exists in 0 and 0x0804, but
    // Find does not fall back to either of them.
    EXPECT_EQ(back.Find(rt::kVersion, 1, 1033), nullptr);
    EXPECT_EQ(back.Find(rt::kVersion, 2), nullptr);

    EXPECT_TRUE(image.RemoveResource("LUA", "GLOBAL_VAR.LUAC"));
    EXPECT_TRUE(image.RemoveResource("LUA", "INSTSCRIPT.LUAC"));
    EXPECT_TRUE(image.RemoveResource(rt::kVersion, 1, 0x0804));
    // The second removal of the same language reports false although the resource still exists in
    // neutral: the result speaks of that language, not of the name.
    EXPECT_FALSE(image.RemoveResource(rt::kVersion, 1, 0x0804));
    EXPECT_FALSE(image.RemoveResource("LUA", "GLOBAL_VAR.LUAC"));
    back = MustParse(MustWrite(image));
    EXPECT_EQ(back.Resources().count(ResId("LUA")), 0u);  // a type without names goes
    EXPECT_EQ(back.Resources().at(ResId(rt::kVersion)).at(ResId(1)).size(), 1u);
}

// The entries of the resource directory at `offset` of the written .rsrc: names as text, ids in decimal.
std::vector<std::string> Keys(const std::vector<uint8_t>& file, uint32_t offset) {
    // The address comes from the resource data directory, not from a section name, because an
    // image can hold an old .rsrc next to the new one. The loop then needs a section starting
    // exactly there, which holds for images written with the tree at the section's start.
    const uint32_t va = U32(file, kOptional + 96 + 16);
    uint32_t raw = 0;
    for (const SectionHeader& s : Sections(file)) {
        if (s.va == va) raw = s.raw_pointer;
    }
    std::vector<std::string> keys;
    const size_t at = raw + offset;
    // A directory's header is 16 bytes, with the number of named entries at 12 and of numbered
    // ones at 14. Entries of 8 bytes follow, so the sum of both counts covers the whole table in
    // stored order.
    for (size_t i = 0; i < size_t{U16(file, at + 12)} + U16(file, at + 14); ++i) {
        const uint32_t name = U32(file, at + 16 + 8 * i);
        // The high bit tells a name from a number. The other 31 bits are an offset from the start
        // of the resource section, not from this directory, hence raw and not at.
        if (name & 0x80000000) {
            const size_t text = raw + (name & 0x7FFFFFFF);
            std::u16string units;
            // A stored name is a 16-bit count followed by that many UTF-16 units, so its end comes
            // from the count, not from a terminator.
            for (size_t k = 0; k < U16(file, text); ++k) units.push_back(U16(file, text + 2 + 2 * k));
            keys.push_back(Utf16ToUtf8(units));
        } else {
            keys.push_back(std::to_string(name));
        }
    }
    return keys;
}

TEST(PeImage, WritesNamesInTheLoadersOrder) {
    struct Case {
        std::vector<ResId> types;
        std::vector<std::string> order;
    };
    // Each list is set in an order that differs from the expected one. "A" precedes "AB" as its
    // prefix, and "AB" precedes "A_" because B is 0x42 and "_" is 0x5F. Numbers follow names and
    // compare by value: as text, "16" would come before "3".
    const std::vector<Case> cases = {
        // Lower-case order would put "_" (0x5F) before the letters; the loader compares upper case.
        {{"_7Z", "LUA", "ZIP", "SHA256"}, {"LUA", "SHA256", "ZIP", "_7Z"}},
        {{"A_", "AB", "ABC", "A"}, {"A", "AB", "ABC", "A_"}},
        {{24, 16, "Z", 3, "_"}, {"Z", "_", "3", "16", "24"}},
    };
    for (const Case& c : cases) {
        PeImage image = MustParse(NoRsrcStub());
        for (const ResId& type : c.types) MustSet(image, type, 1, 0, Bytes("x"));
        EXPECT_EQ(Keys(MustWrite(image), 0), c.order);
        // The name level follows the same rule.
        PeImage names = MustParse(NoRsrcStub());
        for (const ResId& type : c.types) MustSet(names, "T", type, 0, Bytes("x"));
        EXPECT_EQ(Keys(MustWrite(names), 16 + 8), c.order);  // the one type's table follows the root's
    }
}

TEST(PeImage, StubNamesInLowerCaseAreSortedInUpperCase) {
    // A tree whose names are stored in lower case, in lower-case order, as a careless tool writes it.
    testpe::Options o;
    o.sections.push_back(Text());
    std::vector<uint8_t> tree = testpe::HandLaidTree(testpe::VirtualAddress(1), kManifest, Bytes("cfg"));
    // Both names have three UTF-16 units, so the stored length stays right and only the units
    // change.
    tree = testpe::Changed(tree, 0xA2, {'_', 0, '7', 0, 'z', 0});  // "MUI" becomes "_7z"
    o.sections.push_back({".rsrc", tree});
    o.resources = 1;
    PeImage image = MustParse(testpe::Build(o));
    // SetResource would refuse a name in lower case, but one read from a stub must not keep other
    // resources from being added and written.
    MustSet(image, "LUA", "A", 0, Bytes("lua"));
    const std::vector<uint8_t> written = MustWrite(image);
    // The stub's name keeps its own spelling; upper case counts for the order alone. "L" (0x4C)
    // precedes "_" (0x5F), and the number 24 follows both names.
    EXPECT_EQ(Keys(written, 0), (std::vector<std::string>{"LUA", "_7z", "24"}));
}

TEST(PeImage, RefusesNamesTheLoaderCannotFind) {
    // The zero is typed because a bare 0 could also convert to a null const char*, which makes the
    // constructor ambiguous. "\xFF" is not valid UTF-8 and shows up in the message as U+FFFD, the
    // bytes EF BF BD. The u"lua" literal takes the UTF-16 constructor, which keeps lower case, and
    // so it is refused where "lua" is not.
    const std::vector<std::pair<ResId, std::string>> cases = {
        {ResId(uint16_t{0}), "resource id 0: FindResource cannot ask for it"},
        {ResId(""), "resource name \"\": empty"},
        {ResId("#12"), "resource name \"#12\": a name starting with \"#\" is read as a number"},
        {ResId("CAF\xC3\x89"), "resource name \"CAF\xC3\x89\": only printable ASCII characters can be looked up"},
        {ResId("TAB\t"), "resource name \"TAB\t\": only printable ASCII characters can be looked up"},
        {ResId("\xFF"), "resource name \"\xEF\xBF\xBD\": only printable ASCII characters can be looked up"},
        {ResId(u"lua"), "resource name \"lua\": lower-case letters cannot be looked up"},
    };
    // Each bad id is tried as a type and as a name, with the other key valid, and must give the
    // same message. The tree must stay empty: a refused call leaves no half-made type or name
    // behind.
    for (const auto& [id, reason] : cases) {
        PeImage image = MustParse(NoRsrcStub());
        std::string error;
        EXPECT_FALSE(image.SetResource(id, 1, Bytes("x"), error)) << reason;
        EXPECT_EQ(error, reason);
        EXPECT_FALSE(image.SetResource(rt::kVersion, id, Bytes("x"), error)) << reason;
        EXPECT_EQ(error, reason);
        EXPECT_TRUE(image.Resources().empty());
    }
    EXPECT_EQ(ResId("lua").Text(), "LUA");
    EXPECT_EQ(ResId("lua").Problem(), "");
}

struct Placement {
    const char* what;
    std::vector<uint8_t> stub;
    size_t sections;  // after writing
    size_t rsrc;      // index of the section the resource directory points at
};

TEST(PeImage, ReplacesTheLastSectionOrAppendsOne) {
    const std::vector<Placement> cases = {
        {"resources last", Stub(true), 2, 1},
        {"resources before .reloc", Stub(false), 4, 3},
        {"no resources", NoRsrcStub(), 3, 2},
        // Another directory (here the debug one) points into the old section: its bytes must stay mapped.
        {"resources last, shared", testpe::Changed(Stub(true), kOptional + 96 + 6 * 8, {0x10, 0x20, 0, 0, 8, 0, 0, 0}),
         3, 2},
    };
    // The image gets one more resource and is written, then each header field is compared with the
    // new section's own header, so the checks do not depend on the exact size of the tree.
    for (const Placement& c : cases) {
        PeImage image = MustParse(c.stub);
        MustSet(image, "LUA", "X", 0, std::vector<uint8_t>(3000, 0x33));
        const std::vector<uint8_t> out = MustWrite(image);
        const std::vector<SectionHeader> before = Sections(c.stub), after = Sections(out);
        // Fatal on a mismatch, since c.rsrc indexes this list on the next line.
        ASSERT_EQ(after.size(), c.sections) << c.what;
        const SectionHeader& rsrc = after[c.rsrc];
        EXPECT_EQ(rsrc.name, ".rsrc") << c.what;
        EXPECT_EQ(U32(out, kOptional + 96 + 16), rsrc.va) << c.what;
        EXPECT_EQ(U32(out, kOptional + 96 + 20), rsrc.virtual_size) << c.what;
        EXPECT_EQ(rsrc.raw_size % testpe::kFileAlignment, 0u) << c.what;
        EXPECT_GE(rsrc.raw_size, rsrc.virtual_size) << c.what;
        // The file must end exactly with the new section's padded data. A byte more would be data
        // after the last section, which Parse refuses.
        EXPECT_EQ(out.size(), size_t{rsrc.raw_pointer} + rsrc.raw_size) << c.what;
        // The size of the image is the end of its last section rounded up to 0x1000: an end at
        // 0x3D00 gives 0x4000.
        EXPECT_EQ(U32(out, kOptional + 56), (rsrc.va + rsrc.virtual_size + 0xFFF) & ~0xFFFu) << c.what;
        // A section replaced in place adds the difference to its old raw size, which may be
        // negative, hence the signed type. An appended one adds its full raw size, because the old
        // section stays in the file and in the total.
        const int64_t added = int64_t{rsrc.raw_size} - (c.rsrc < before.size() ? before[c.rsrc].raw_size : 0);
        EXPECT_EQ(int64_t{U32(out, kOptional + 8)}, int64_t{U32(c.stub, kOptional + 8)} + added) << c.what;
        for (size_t i = 0; i < before.size(); ++i) {
            if (i == c.rsrc) continue;
            // The sections the loader keeps stay where they were, with their bytes.
            EXPECT_EQ(after[i].va, before[i].va) << c.what;
            // The bytes are looked up through each file's own raw pointer: the contents must
            // match, while the position in the file is not checked here.
            EXPECT_TRUE(std::equal(c.stub.begin() + before[i].raw_pointer,
                                   c.stub.begin() + before[i].raw_pointer + before[i].raw_size,
                                   out.begin() + after[i].raw_pointer))
                << c.what << " section " << i;
        }
        PeImage back = MustParse(out);
        EXPECT_EQ(back.Resources(), image.Resources()) << c.what;
        // The checksum treats its own field as zero, so computing it over the finished file must
        // give the value stored there.
        EXPECT_EQ(U32(out, kOptional + 64), PeImage::Checksum(out, kOptional + 64)) << c.what;
        EXPECT_NE(U32(out, kOptional + 64), 0u) << c.what;
    }
}

TEST(PeImage, AlignsDataAndAddressesItByRva) {
    PeImage image = MustParse(NoRsrcStub());
    // Sizes of 3, 6, 9, 12 and 15 bytes, none a multiple of 8: packed without padding, the later
    // blocks would miss the alignment checked below. Each block is filled with its id, so a wrong
    // address shows.
    for (uint16_t id = 1; id <= 5; ++id) MustSet(image, "DATA", id, 0, std::vector<uint8_t>(id * 3, id));
    const std::vector<uint8_t> out = MustWrite(image);
    const SectionHeader rsrc = Sections(out).back();
    // root, DATA, 5 language tables: then the five data entries.
    const size_t entries = rsrc.raw_pointer + (16 + 8) + (16 + 5 * 8) + 5 * (16 + 8);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t rva = U32(out, entries + 16 * i), size = U32(out, entries + 16 * i + 4);
        EXPECT_EQ(rva % 8, 0u);
        EXPECT_EQ(size, (i + 1) * 3);
        // A data entry holds an address in the loaded image, not an offset in the section.
        // Subtracting the section's address and adding its raw pointer gives the file position.
        EXPECT_EQ(out[rva - rsrc.va + rsrc.raw_pointer], i + 1);
    }
}

TEST(PeImage, SameInputsGiveTheSameBytes) {
    PeImage one = MustParse(Stub()), two = MustParse(Stub());
    // The two images get the same resources in opposite order; the output must depend on the
    // sorted tree, not on the order of the calls.
    MustSet(one, "ZIP", 249, 0, Bytes("zip"));
    MustSet(one, "LUA", "A", 0, Bytes("a"));
    MustSet(two, "LUA", "A", 0, Bytes("a"));
    MustSet(two, "ZIP", 249, 0, Bytes("zip"));
    const std::vector<uint8_t> first = MustWrite(one);
    EXPECT_EQ(first, MustWrite(two));
    // A second Write of the same image must repeat the first: writing leaves the image as it was.
    EXPECT_EQ(first, MustWrite(one));
    // Written again from its own output, an image does not change.
    EXPECT_EQ(MustWrite(MustParse(first)), first);
}

TEST(PeImage, NeedsRoomForAnotherSectionHeader) {
    std::vector<uint8_t> stub = Stub(false);
    // Stub(false) has three sections, so this is the first byte of the slot a fourth header would
    // take. Parse still accepts the image; it is Write that needs the slot, as .rsrc is followed
    // by .reloc and cannot be replaced in place.
    stub[kTable + 3 * 40] = 1;  // something else lives right behind the section table
    PeImage image = MustParse(stub);
    std::string error;
    EXPECT_FALSE(image.Write(error));
    EXPECT_EQ(error, "no room in the headers for another section (the resources are not in the last one)");
}

TEST(PeImage, ChecksumIsTheFoldedWordSumPlusTheLength) {
    struct Case {
        std::vector<uint8_t> file;
        size_t checksum_at;
        uint32_t sum;
    };
    // Words are little-endian: 01 02 03 reads as 0x0201 + 0x0003 = 0x0204. An offset of 100 lies
    // past these files, so no bytes are taken as zero; with offset 0 or 2 the four 0xFF bytes drop
    // out of the sum but still count in the length.
    const std::vector<Case> cases = {
        {{0x01, 0x00, 0x02, 0x00}, 100, 3 + 4},
        {{0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},  // 0x10001 folds to 2
        {{0x01, 0x02, 0x03}, 100, 0x0204 + 3},        // an odd length ends in a zero byte
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 0, 1 + 6},
        {{0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 2, 5 + 6},
        {{}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PeImage::Checksum(c.file, c.checksum_at), c.sum);
}

}  // namespace
}  // namespace pymbuild
