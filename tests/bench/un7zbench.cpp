// un7zbench: extracts a 7z file from memory with the installer's driver and reports time and memory.
// Usage: un7zbench.exe ARCHIVE DEST
// Prints one line of key=value figures: files written, seconds, peak private bytes (system figure), the archive
// size and the largest solid block (unpacked) of the archive.
#include <windows.h>
#include <psapi.h>

#include <7z.h>
#include <7zCrc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: un7zbench ARCHIVE DEST\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<Byte> archive((std::istreambuf_iterator<char>(in)), {});
    const UInt64 largest = LargestBlock(archive);

    unsigned long files = 0;
    const auto start = std::chrono::steady_clock::now();
    CMemInStream stream;
    CMemInStream_Init(&stream, archive.data(), static_cast<UInt32>(archive.size()));
    const int status = Extract7zToFolder(
        &stream.vt, argv[2],
        [&](const std::wstring&) { ++files; }, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    std::printf("status=%d files=%lu seconds=%.3f peak_private=%lu archive=%lu largest_block=%llu\n", status,
                files, seconds, static_cast<unsigned long>(counters.PeakPagefileUsage),
                static_cast<unsigned long>(archive.size()), static_cast<unsigned long long>(largest));
    return status == 0 ? 0 : 1;
}
