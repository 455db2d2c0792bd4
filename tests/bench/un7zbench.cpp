// un7zbench: extracts a 7z file from memory with the installer's driver and reports time and memory.
// Usage: un7zbench.exe [--writers N] [--threads N] [--decode-only] ARCHIVE DEST
// The options are the driver's own (ExtractOptions), passed unchanged. Prints one line of key=value figures: files
// written, seconds, peak private bytes (system figure), the archive size, the largest solid block (unpacked) of the
// archive, and the driver's report of the most threads that decoded at once and the largest window it held.
#include <windows.h>
#include <psapi.h>

#include <7z.h>
#include <7zCrc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "un7z.h"

namespace {

void* Allocate(ISzAllocPtr, size_t size) { return size ? std::malloc(size) : nullptr; }
void Release(ISzAllocPtr, void* p) { std::free(p); }
const ISzAlloc kHeap = {Allocate, Release};

UInt64 LargestBlock(const std::vector<Byte>& archive) {
    CMemInStream stream;
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    std::vector<Byte> lookBuffer(1 << 14);
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    look.buf = lookBuffer.data();
    look.bufSize = lookBuffer.size();
    look.realStream = &stream.vt;
    LookToRead2_INIT(&look);
    CSzArEx db;
    SzArEx_Init(&db);
    CrcGenerateTable();
    UInt64 largest = 0;
    if (SzArEx_Open(&db, &look.vt, &kHeap, &kHeap) == SZ_OK)
        for (UInt32 i = 0; i < db.db.NumFolders; ++i)
            if (SzAr_GetFolderUnpackSize(&db.db, i) > largest) largest = SzAr_GetFolderUnpackSize(&db.db, i);
    SzArEx_Free(&db, &kHeap);
    return largest;
}

// A count after a flag: digits only.
bool ParseCount(const wchar_t* text, unsigned* count) {
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text, &end, 10);
    if (*text < L'0' || *text > L'9' || *end) return false;
    *count = static_cast<unsigned>(value);
    return true;
}

// The options first, then the archive and the destination; false on anything else.
bool ParseArguments(int argc, wchar_t** argv, ExtractOptions* options, std::vector<std::wstring>* paths) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--decode-only") {
            options->decodeOnly = true;
        } else if (arg == L"--writers" || arg == L"--threads") {
            if (++i == argc || !ParseCount(argv[i], arg == L"--writers" ? &options->writers : &options->decodeThreads))
                return false;
        } else if (arg.rfind(L"--", 0) == 0) {
            return false;
        } else {
            paths->push_back(arg);
        }
    }
    return paths->size() == 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ExtractOptions options;
    std::vector<std::wstring> paths;
    if (!ParseArguments(argc, argv, &options, &paths)) {
        std::fprintf(stderr, "usage: un7zbench [--writers N] [--threads N] [--decode-only] ARCHIVE DEST\n");
        return 2;
    }
    std::ifstream in(paths[0].c_str(), std::ios::binary);
    const std::vector<Byte> archive((std::istreambuf_iterator<char>(in)), {});
    const UInt64 largest = LargestBlock(archive);

    unsigned long files = 0;
    const auto start = std::chrono::steady_clock::now();
    CMemInStream stream;
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    ExtractReport report;
    const int status = Extract7zToFolder(
        &stream.vt, paths[1], [&](const std::wstring&) { ++files; }, {}, options, &report);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    std::printf(
        "status=%d files=%lu seconds=%.3f peak_private=%lu archive=%lu largest_block=%llu decode_threads=%u "
        "dictionary=%llu\n",
        status, files, seconds, static_cast<unsigned long>(counters.PeakPagefileUsage),
        static_cast<unsigned long>(archive.size()), static_cast<unsigned long long>(largest), report.decodeThreads,
        static_cast<unsigned long long>(report.dictionary));
    return status == 0 ? 0 : 1;
}
