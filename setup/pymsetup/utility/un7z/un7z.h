// Extraction of a 7z archive (in memory or on disk) into a folder, entry by entry, with per-file callbacks.
#pragma once

#include <7zTypes.h>

#include <cstdint>
#include <functional>
#include <string>

// A seekable input stream over a memory block that the caller owns.
struct CMemInStream {
    ISeekInStream vt;
    const Byte* data;
    UInt32 size;
    UInt32 pos;
};

// Fills the stream over the block, positioned at its first byte.
void CMemInStream_Init(CMemInStream* stream, const void* data, UInt32 size);

// Called with the full path of each file written and closed.
using OnFileExtracted = std::function<void(const std::wstring& path)>;
// Called when an output file cannot be created: 0 retries once, 1 skips the entry, anything else aborts.
using OnCreateFailed = std::function<int32_t(const std::wstring& path, uint32_t error)>;

constexpr int kExtractFailed = 11;  // a file not created or written, or an entry name leaving the destination

// Unpacks every entry under the existing folder dest; 0 when every entry was handled.
int Extract7zToFolder(ISeekInStreamPtr stream, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
                      const OnCreateFailed& onCreateFailed);

// True when an entry name (separators '/' or '\') stays inside the folder it is unpacked into.
bool IsContainedEntryName(const std::wstring& name);
