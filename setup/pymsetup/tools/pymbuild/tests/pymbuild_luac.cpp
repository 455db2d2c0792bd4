// Test-only: the builder's script compiler behind luac's command line, so a test can set its output beside the
// cross build's. Usage: pymbuild_luac -o CHUNK [-d DIGEST] FILE...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "scriptcompiler.h"

namespace {

// Compiles the script files given into one chunk, writes it to the -o path and, when asked, writes
// the chunk's SHA-256 as raw bytes, not hex text. Diagnostics go to stderr whether or not a chunk
// came out. The exit code is 2 for bad usage, 1 for a failed compile or write, and 0 otherwise.
bool Write(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, digest;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last, without its value, fails this test and is taken as a file
        // name.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc)
            digest = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (output.empty() || files.empty()) {
        std::fputs("usage: pymbuild_luac -o CHUNK [-d DIGEST] FILE...\n", stderr);
        return 2;
    }
    pymbuild::Diagnostics diagnostics;
    const auto chunk = pymbuild::CompileScript(files, diagnostics);
    for (const pymbuild::Diagnostic& d : diagnostics.List()) std::fprintf(stderr, "%s\n", d.Text().c_str());
    if (!chunk) return 1;
    if (!Write(output, chunk->data(), chunk->size())) return 1;
    if (digest.empty()) return 0;
    // The digest covers the chunk in memory, not the file read back.
    const pym::Sha256Digest sum = pym::Sha256(chunk->data(), chunk->size());
    return Write(digest, sum.data(), sum.size()) ? 0 : 1;
}
