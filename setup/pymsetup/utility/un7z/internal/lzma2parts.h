// Decoding an LZMA2 stream made of independent parts on several threads.
#pragma once

#include "blockdecoder.h"

namespace un7z {

// The LZMA2 packed stream of a block.
struct Lzma2Stream {
    UInt64 offset = 0;  // of its first packed byte, after the archive's data start
    UInt64 packSize = 0;
    UInt64 outSize = 0;  // the block's unpacked size
    const Byte* props = nullptr;
    UInt32 propsSize = 0;
};

// True when the stream was decoded here on up to `threads` threads, handing its bytes to `emit` in order (res
// holds the outcome); false when it is no series of parts small enough for threads, and one thread must decode it.
bool DecodeLzma2Parts(const ArchiveInput& input, const Lzma2Stream& stream, unsigned threads, const BlockSink& emit,
                      BlockFigures& figures, SRes& res);

}  // namespace un7z
