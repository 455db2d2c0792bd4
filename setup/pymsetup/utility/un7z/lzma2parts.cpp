// Parallel decoding of LZMA2 parts: splitting the packed stream at its resets and decoding the parts on threads.
#include "lzma2parts.h"

#include <Lzma2Dec.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "packreader.h"
#include "slimsync.h"

namespace un7z {

namespace {

constexpr size_t kMtBlockMax = 32 << 20;  // the largest independent part decoded on a thread of its own

// An LZMA2 stream cut into independent parts (each begins with a reset of the dictionary, state and properties)
// is decoded part by part on several threads, each part by the SDK's one-thread decoder into a buffer of its own,
// and handed on in order. The SDK's threaded decoder is not used: fed damaged data under load, it wrote through a
// null pointer here.
struct Lzma2Part {
    UInt64 offset = 0;  // of its first packed byte, from the start of the packed stream
    UInt64 packSize = 0;
    UInt64 unpackSize = 0;
};

// Reads the chunk headers of the packed stream (the chunks' data is skipped). False when the stream is not a clean
// series of parts ending in its end mark: then one thread decodes it and finds what is wrong.
bool SplitLzma2(PackReader& reader, UInt64 packSize, std::vector<Lzma2Part>& parts) {
    struct Chunk {
        UInt64 offset;
        Byte control;
        UInt64 unpack;
    };
    std::vector<Chunk> chunks;
    UInt64 at = 0;
    for (;;) {
        Byte control = 0;
        if (Consume(reader, 1, &control) != SZ_OK) return false;
        if (control == 0) {
            ++at;
            break;
        }
        Byte head[5] = {};
        unsigned headSize = 0;
        if (control == 1 || control == 2)
            headSize = 2;
        else if (control >= 0x80)
            headSize = ((control >> 5) & 3) >= 2 ? 5 : 4;
        else
            return false;
        if (Consume(reader, headSize, head) != SZ_OK) return false;
        UInt64 unpack = 0, packed = 0;
        if (control < 0x80) {
            unpack = packed = ((UInt64{head[0]} << 8) | head[1]) + 1;
        } else {
            unpack = ((UInt64{control & 0x1Fu} << 16) | (UInt64{head[0]} << 8) | head[1]) + 1;
            packed = ((UInt64{head[2]} << 8) | head[3]) + 1;
        }
        if (Consume(reader, packed, nullptr) != SZ_OK) return false;
        chunks.push_back(Chunk{at, control, unpack});
        at += 1 + headSize + packed;
        if (at > packSize) return false;
    }
    if (at != packSize || chunks.empty()) return false;
    // A part can be decoded with nothing before it when it starts at the stream's first chunk, at a chunk that
    // resets dictionary, state and properties, or at a stored chunk that resets the dictionary and is followed by
    // new properties before any compressed data (as the packer starts a part of data that does not compress).
    for (size_t i = 0; i < chunks.size(); ++i) {
        bool starts = i == 0 || chunks[i].control >= 0xE0;
        if (chunks[i].control == 1) {
            size_t next = i + 1;
            while (next < chunks.size() && chunks[next].control < 0x80) ++next;
            starts = starts || next == chunks.size() || chunks[next].control >= 0xC0;
        }
        if (starts) parts.push_back(Lzma2Part{chunks[i].offset, 0, 0});
        parts.back().unpackSize += chunks[i].unpack;
    }
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].packSize = (i + 1 < parts.size() ? parts[i + 1].offset : at) - parts[i].offset;
    return true;
}

// Decodes one part completely: the one-thread decoder with the part's own output as its window.
// A stream is read by one thread at a time (its seek and read are one step): readLock.
SRes DecodePart(const Lzma2Stream& stream, const ArchiveInput& input, Byte prop, const Lzma2Part& part, bool last,
                pym::SlimLock& readLock, std::vector<Byte>& out) {
    out.resize(static_cast<size_t>(part.unpackSize));
    std::vector<Byte> packed;
    const Byte* in = nullptr;
    const UInt64 offset = stream.offset + part.offset;
    if (input.memory && offset + part.packSize <= input.memorySize) {
        in = input.memory + offset;
    } else {
        pym::SlimGuard reading(readLock);
        PackReader reader(input, offset, part.packSize);
        packed.resize(static_cast<size_t>(part.packSize));
        RINOK(Consume(reader, part.packSize, packed.data()))
        in = packed.data();
    }
    CLzma2Dec dec;
    Lzma2Dec_CONSTRUCT(&dec);
    RINOK(Lzma2Dec_AllocateProbs(&dec, prop, &kHeapAlloc));
    dec.decoder.dic = out.data();
    dec.decoder.dicBufSize = out.size();
    Lzma2Dec_Init(&dec);
    SizeT inSize = static_cast<SizeT>(part.packSize);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // To the end of the part's last chunk (its closing bytes included): then the stream's end mark, or the next
    // part's first chunk, which is not here.
    SRes res = Lzma2Dec_DecodeToDic(&dec, out.size(), in, &inSize, LZMA_FINISH_END, &status);
    const ELzmaStatus expected = last ? LZMA_STATUS_FINISHED_WITH_MARK : LZMA_STATUS_NEEDS_MORE_INPUT;
    if (res == SZ_OK && (dec.decoder.dicPos != out.size() || inSize != part.packSize || status != expected))
        res = SZ_ERROR_DATA;
    Lzma2Dec_FreeProbs(&dec, &kHeapAlloc);
    return res;
}

// Runs the parts on `threads` threads, at most that many decoded or being decoded ahead of the one handed on.
class PartDecoder {
public:
    PartDecoder(const Lzma2Stream& stream, const ArchiveInput& input, Byte prop, std::vector<Lzma2Part> parts)
        : stream_(stream), input_(input), prop_(prop), parts_(std::move(parts)), done_(parts_.size()) {}

    SRes Run(unsigned threads, const BlockSink& emit) {
        threads_ = threads;
        std::vector<std::thread> workers;
        SRes res = SZ_OK;
        try {
            for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
            res = HandOn(emit);
        } catch (const std::system_error&) {
            res = SZ_ERROR_THREAD;
        }
        {
            pym::SlimGuard lock(mutex_);
            stop_ = true;
        }
        changed_.NotifyAll();
        for (auto& worker : workers) worker.join();
        return res;
    }

private:
    struct Done {
        bool ready = false;
        SRes res = SZ_OK;
        std::vector<Byte> out;
    };

    void Work() {
        for (;;) {
            size_t index = 0;
            {
                pym::SlimGuard lock(mutex_);
                changed_.Wait(lock, [&] { return stop_ || next_ >= parts_.size() || next_ < emitted_ + threads_; });
                if (stop_ || next_ >= parts_.size()) return;
                index = next_++;
            }
            std::vector<Byte> out;
            SRes res = SZ_OK;
            try {
                res = DecodePart(stream_, input_, prop_, parts_[index], index + 1 == parts_.size(), readLock_, out);
            } catch (const std::bad_alloc&) {
                res = SZ_ERROR_MEM;
            }
            {
                pym::SlimGuard lock(mutex_);
                done_[index].res = res;
                done_[index].out = std::move(out);
                done_[index].ready = true;
            }
            changed_.NotifyAll();
        }
    }

    SRes HandOn(const BlockSink& emit) {
        for (size_t index = 0; index < parts_.size(); ++index) {
            std::vector<Byte> out;
            SRes res = SZ_OK;
            {
                pym::SlimGuard lock(mutex_);
                changed_.Wait(lock, [&] { return done_[index].ready; });
                res = done_[index].res;
                out = std::move(done_[index].out);
            }
            if (res != SZ_OK) return res;
            if (!out.empty() && !emit(out.data(), out.size())) return SZ_ERROR_WRITE;
            {
                pym::SlimGuard lock(mutex_);
                emitted_ = index + 1;
            }
            changed_.NotifyAll();
        }
        return SZ_OK;
    }

    const Lzma2Stream& stream_;
    const ArchiveInput& input_;
    const Byte prop_;
    const std::vector<Lzma2Part> parts_;
    unsigned threads_ = 1;
    pym::SlimLock mutex_;
    pym::SlimLock readLock_;
    pym::SlimCondition changed_;
    std::vector<Done> done_;
    size_t next_ = 0;
    size_t emitted_ = 0;
    bool stop_ = false;
};

}  // namespace

bool DecodeLzma2Parts(const ArchiveInput& input, const Lzma2Stream& stream, unsigned threads, const BlockSink& emit,
                      BlockFigures& figures, SRes& res) {
    if (stream.propsSize != 1 || stream.props[0] > 40) return false;
    std::vector<Lzma2Part> parts;
    {
        PackReader reader(input, stream.offset, stream.packSize);
        if (!SplitLzma2(reader, stream.packSize, parts) || parts.size() < 2) return false;
    }
    UInt64 total = 0, largest = 0;
    for (const Lzma2Part& part : parts) {
        total += part.unpackSize;
        largest = std::max(largest, part.unpackSize);
    }
    if (total != stream.outSize || largest > kMtBlockMax) return false;
    const unsigned used = static_cast<unsigned>(std::min<size_t>(threads, parts.size()));
    figures.threads = std::max(figures.threads, used);
    figures.window = std::max(figures.window, largest);
    PartDecoder decoder(stream, input, stream.props[0], std::move(parts));
    res = decoder.Run(used, emit);
    return true;
}

}  // namespace un7z
