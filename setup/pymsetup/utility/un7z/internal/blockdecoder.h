// Decodes one block (folder) of a 7z archive as a stream, through bounded buffers, handing its bytes on in order.
#pragma once

#include <7z.h>

#include <cstddef>
#include <functional>

namespace un7z {

// Where the packed bytes are read: in place when the whole archive image is in memory, else through the stream.
struct ArchiveInput {
    ISeekInStreamPtr stream = nullptr;
    const Byte* memory = nullptr;
    UInt64 memorySize = 0;
};

// Gets the block's unpacked bytes in order (on the decoding thread or one of its helpers, never two at once);
// false stops the decoding.
using BlockSink = std::function<bool(const Byte* data, size_t size)>;

// What the decoding of blocks took, kept as the largest seen.
struct BlockFigures {
    unsigned threads = 0;  // threads that decoded at once
    UInt64 window = 0;     // bytes of decoding window (dictionary or parallel blocks) held at once
};

// Plain heap allocation for the decoder (a request of 0 bytes gets no block).
extern const ISzAlloc kHeapAlloc;

// Decodes block `folder` of the archive with the same methods and checks as the SDK's whole-block decoder (end
// marks, sizes, the block's check value), keeping at most one decoding window in memory; with threads > 1, an
// LZMA2 stream made of independent parts is decoded on that many threads. SZ_ERROR_WRITE when the sink stopped it.
SRes DecodeBlock(const CSzArEx& db, UInt32 folder, const ArchiveInput& input, unsigned threads, const BlockSink& sink,
                 BlockFigures& figures);

}  // namespace un7z
