// A test tool over the builder's skin step: checks a skin folder or zips it, for the end-to-end tests.
// pymbuild_skintool check FOLDER
// pymbuild_skintool zip FOLDER OUT.zip [--epoch SECONDS]
#include "skincheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

int Report(const pymbuild::Diagnostics& d) {
    for (const pymbuild::Diagnostic& line : d.List()) std::fprintf(stderr, "%s\n", line.Text().c_str());
    return d.Empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    pymbuild::Diagnostics d;
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        pymbuild::CheckSkin(argv[2], d);
        return Report(d);
    }
    const bool epoch = argc == 6 && std::strcmp(argv[4], "--epoch") == 0;
    if ((argc == 4 || epoch) && std::strcmp(argv[1], "zip") == 0) {
        const pymbuild::ZipTime time =
            epoch ? pymbuild::ZipTimeFromUnix(std::strtoll(argv[5], nullptr, 10)) : pymbuild::ZipTime{};
        std::vector<uint8_t> zip;
        if (!pymbuild::PackSkin(argv[2], time, d, zip)) return Report(d);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fputs("usage: pymbuild_skintool check FOLDER | zip FOLDER OUT.zip [--epoch SECONDS]\n", stderr);
    return 2;
}
