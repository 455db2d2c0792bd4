// A test tool: sets resources of a PE32 file through the builder's resource writer, or makes a small stub.
//   pymbuild_restool make-stub OUT [plain|rsrc-last|rsrc-not-last]
//   pymbuild_restool IN OUT [--set TYPE NAME FILE] [--set-language TYPE NAME LANGUAGE FILE] [--remove TYPE NAME]
//                    [--icon FILE GROUP FIRST_ID] [--version A.B.C.D] [--string KEY=VALUE]...
//                    [--copy TYPE NAME TO_TYPE TO_NAME]
// TYPE and NAME: digits are a number, anything else a name.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iconfile.h"
#include "peimage.h"
#include "tests/testpe.h"
#include "versioninfo.h"

namespace {

using namespace pymbuild;

// Loads a PE file into memory, applies the options to it from left to right, and writes the result
// to a second path; make-stub builds a small image instead. Each option works on the image as the
// earlier ones left it, except that version data is gathered and set once at the end. The first
// failure goes through Fail, which prints a line and gives exit code 1, so the output is written
// only when every option succeeded.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and don't set the stream's eof flag, so an empty file
    // still counts as read. A file that couldn't be opened has its fail bit set and no eof, which
    // gives false.
    return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A number 0..65535 in decimal or 0x hex.
bool Number(const std::string& text, uint16_t& value) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    // strtoul takes a minus sign and wraps the value around, hence the test for it. An end pointer
    // short of the terminator means trailing characters, as in "12a".
    if (text.empty() || *end != '\0' || number > 0xFFFF || text[0] == '-') return false;
    value = static_cast<uint16_t>(number);
    return true;
}

ResId Key(const std::string& text) {
    uint16_t value = 0;
    // "24" becomes the number 24. "70000" is all digits but too large for Number, so it becomes a
    // name, as does "0x18" because of its x; empty text also ends up as a name.
    if (text.find_first_not_of("0123456789") == std::string::npos && Number(text, value)) return ResId(value);
    return ResId(text);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "pymbuild_restool: %s\n", message.c_str());
    return 1;
}

int MakeStub(const std::string& out, const std::string& kind) {
    testpe::Options o;
    o.sections.push_back({".text", std::vector<uint8_t>(0x200, 0xC3), testpe::kCode});
    if (kind != "plain") {
        const std::string manifest = "<assembly manifestVersion=\"1.0\"/>";
        // The tree's data entries hold virtual addresses, so it must be built for the place it
        // will have: .rsrc is section 1, at 0x1000 * 2 = 0x2000. The index in o.resources must
        // name the same section.
        o.sections.push_back({".rsrc", testpe::HandLaidTree(testpe::VirtualAddress(1),
                                                            {manifest.begin(), manifest.end()}, {'c', 'f', 'g'})});
        o.resources = 1;
        if (kind == "rsrc-not-last") o.sections.push_back({".reloc", std::vector<uint8_t>(0x20, 0), 0x42000040});
    }
    return WriteFile(out, testpe::Build(o)) ? 0 : Fail("cannot write " + out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "make-stub") return MakeStub(args[1], args.size() > 2 ? args[2] : "plain");
    if (args.size() < 2) return Fail("usage: pymbuild_restool IN OUT [--set TYPE NAME FILE] ...");
    std::vector<uint8_t> bytes;
    if (!ReadFile(args[0], bytes)) return Fail("cannot read " + args[0]);
    std::string error;
    auto image = PeImage::Parse(std::move(bytes), error);
    if (!image) return Fail(args[0] + ": " + error);
    VersionInfo version;
    bool has_version = false;
    for (size_t i = 2; i < args.size(); ++i) {
        // True when `count` values follow option i. With IN OUT --remove T N there are 5 arguments
        // and i is 2, so need(2) tests 4 < 5. An option short of values matches no branch and ends
        // in the error at the bottom.
        auto need = [&](size_t count) { return i + count < args.size(); };
        std::vector<uint8_t> data;
        if (args[i] == "--set" && need(3)) {
            if (!ReadFile(args[i + 3], data)) return Fail("cannot read " + args[i + 3]);
            if (!image->SetResource(Key(args[i + 1]), Key(args[i + 2]), std::move(data), error)) return Fail(error);
            // Skips the three values; the loop's own step then moves past the option.
            i += 3;
        } else if (args[i] == "--set-language" && need(4)) {
            if (!ReadFile(args[i + 4], data)) return Fail("cannot read " + args[i + 4]);
            uint16_t language = 0;
            if (!Number(args[i + 3], language)) return Fail("bad language " + args[i + 3]);
            if (!image->SetResource(Key(args[i + 1]), Key(args[i + 2]), language, std::move(data), error)) {
                return Fail(error);
            }
            i += 4;
        } else if (args[i] == "--copy" && need(4)) {
            const std::vector<uint8_t>* from = image->Find(Key(args[i + 1]), Key(args[i + 2]));
            if (!from) return Fail("no resource " + args[i + 1] + " " + args[i + 2]);
            if (!image->SetResource(Key(args[i + 3]), Key(args[i + 4]), *from, error)) return Fail(error);
            i += 4;
        } else if (args[i] == "--remove" && need(2)) {
            if (!image->RemoveResource(Key(args[i + 1]), Key(args[i + 2]))) return Fail("no resource " + args[i + 1]);
            i += 2;
        } else if (args[i] == "--icon" && need(3)) {
            if (!ReadFile(args[i + 1], data)) return Fail("cannot read " + args[i + 1]);
            auto icon = IconFile::Parse(data, error);
            if (!icon) return Fail(args[i + 1] + ": " + error);
            uint16_t first = 0;
            if (!Number(args[i + 3], first)) return Fail("bad icon id " + args[i + 3]);
            if (!icon->AddTo(*image, Key(args[i + 2]), first, error)) return Fail(error);
            i += 3;
        } else if (args[i] == "--version" && need(1)) {
            auto parsed = ParseVersion(args[++i], error);
            if (!parsed) return Fail(error);
            version.file_version = version.product_version = *parsed;
            has_version = true;
        } else if (args[i] == "--string" && need(1) && args[i + 1].find('=') != std::string::npos) {
            const std::string& pair = args[++i];
            // Splits at the first '=', so "A=b=c" gives the key A and the value "b=c".
            version.strings.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
        } else {
            return Fail("unknown or incomplete option " + args[i]);
        }
    }
    // Setting the version after the loop lets --string stand before or after --version. Strings
    // without a --version are not written.
    if (has_version) {
        auto data = version.Bytes(error);
        if (!data) return Fail(error);
        if (!image->SetResource(rt::kVersion, 1, std::move(*data), error)) return Fail(error);
    }
    auto out = image->Write(error);
    if (!out) return Fail(args[0] + ": " + error);
    return WriteFile(args[1], *out) ? 0 : Fail("cannot write " + args[1]);
}
