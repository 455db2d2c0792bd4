// Test and measuring tool: packs a folder with the builder's 7z writer.
// Usage: pymbuild_7ztool [--threads N] [--block BYTES] [--no-filter] [--plain-header] [--exchanged] FOLDER ARCHIVE
// (--exchanged: the first two bytes exchanged, as the installer carries its payload). Prints the archive's size and
// the seconds the writing took; on failure the error line and exit code 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sevenzipwriter.h"

namespace {

int Usage() {
    std::fputs(
        "usage: pymbuild_7ztool [--threads N] [--block BYTES] [--no-filter] [--plain-header] [--exchanged] FOLDER "
        "ARCHIVE\n",
        stderr);
    return 2;
}

bool Exchange(const std::string& path) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    char head[2];
    if (!file.read(head, 2)) return false;
    std::swap(head[0], head[1]);
    file.seekp(0);
    return static_cast<bool>(file.write(head, 2));
}

}  // namespace

int main(int argc, char** argv) {
    pymbuild::SevenZipOptions options;
    bool exchanged = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--threads" || arg == "--block") && i + 1 < argc) {
            const unsigned long long value = std::strtoull(argv[++i], nullptr, 10);
            if (arg == "--threads")
                options.threads = static_cast<unsigned>(value);
            else
                options.blockSize = value;
        } else if (arg == "--no-filter") {
            options.executableFilter = false;
        } else if (arg == "--plain-header") {
            options.compressHeader = false;
        } else if (arg == "--exchanged") {
            exchanged = true;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) return Usage();
    const auto start = std::chrono::steady_clock::now();
    const pymbuild::SevenZipResult result = pymbuild::WriteSevenZipFolder(paths[0], paths[1], options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", result.file.c_str(), result.message.c_str());
        return 1;
    }
    if (exchanged && !Exchange(paths[1])) {
        std::fprintf(stderr, "%s: cannot exchange the first two bytes\n", paths[1].c_str());
        return 1;
    }
    std::printf("size=%llu seconds=%.3f\n", static_cast<unsigned long long>(result.archiveSize), seconds);
    return 0;
}
