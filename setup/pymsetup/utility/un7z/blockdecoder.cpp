// Streaming block decoder: packed-stream readers, LZMA / LZMA2 / PPMd / copy sources, branch filters and BCJ2.
#include "blockdecoder.h"

#include <7zCrc.h>
#include <Bcj2.h>
#include <Bra.h>
#include <CpuArch.h>
#include <Delta.h>
#include <Lzma2Dec.h>
#include <LzmaDec.h>
#include <Ppmd7.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lzma2parts.h"
#include "packreader.h"

namespace un7z {

namespace {

// Decodes one 7z folder as a stream and hands the unpacked bytes to a sink in pieces, so the
// output need not be in memory as a whole. DecodeBlock parses the coder record into a BlockPlan,
// has its layout checked and calls DecodePlan. There a Source pulls packed bytes from a
// PackReader, and Drain pushes its pieces through Emit callbacks, by way of a Filter when there is
// a second coder. Four coders go to DecodeBcj2, and large LZMA2 blocks may go to DecodeLzma2Parts.
// Errors return as SRes codes; a callback returning false stops the work.
void* HeapAllocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void HeapRelease(ISzAllocPtr, void* address) { std::free(address); }

constexpr UInt32 kCopy = 0;
constexpr UInt32 kLzma2 = 0x21;
constexpr UInt32 kLzma = 0x30101;
constexpr UInt32 kPpmd = 0x30401;
constexpr UInt32 kBcj2 = 0x303011B;
// A further filter id needs a case in Filter::Init, Filter::Run and CheckSupportedFolder alike.
// Run sends ids it does not list to the ARMT converter, so Init has to turn them away first.
constexpr UInt32 kDelta = 3;
constexpr UInt32 kArm64 = 0xa;
constexpr UInt32 kRiscv = 0xb;
constexpr UInt32 kBcj = 0x3030103;
constexpr UInt32 kPpc = 0x3030205;
constexpr UInt32 kIa64 = 0x3030401;
constexpr UInt32 kArm = 0x3030501;
constexpr UInt32 kArmt = 0x3030701;
constexpr UInt32 kSparc = 0x3030805;

constexpr size_t kOutPiece = 1 << 20;  // unpacked bytes handed on at once
constexpr size_t kFilterBuffer = 1 << 20;
// The comparison is strict: a block of exactly 4 MiB still takes the single-threaded path.
constexpr UInt64 kMtThreshold = 4 << 20;  // smaller blocks are decoded by one thread

// A pull source of unpacked bytes: each piece stays valid until the next call; an empty piece ends the stream.
class Source {
public:
    virtual ~Source() = default;
    virtual SRes Next(const Byte** data, size_t* size) = 0;
};

class CopySource : public Source {
public:
    CopySource(PackReader& reader, UInt64 outSize) : reader_(reader), outSize_(outSize) {}
    SRes Next(const Byte** data, size_t* size) override {
        *size = 0;
        // Copied data has the same length on both sides, so the packed bytes left must equal the
        // output left before each piece. This holds only while nobody else reads from the same
        // reader.
        if (reader_.Left() != outSize_ - done_) return SZ_ERROR_DATA;
        if (done_ == outSize_) return SZ_OK;
        size_t got = 0;
        RINOK(reader_.Look(data, &got))
        got = std::min(got, kOutPiece);
        // The piece handed out still points to what Look returned, so the code relies on Skip
        // leaving those bytes readable until the next Look.
        reader_.Skip(got);
        done_ += got;
        *size = got;
        return SZ_OK;
    }

private:
    PackReader& reader_;
    UInt64 outSize_;
    UInt64 done_ = 0;
};

// LZMA and LZMA2 into a window of the smaller of the dictionary and the whole output, reused in turn.
template <class Traits>
class WindowSource : public Source {
public:
    // Construct clears the SDK's pointers, so the destructor can run FreeProbs even when Init
    // failed or was never called.
    WindowSource(PackReader& reader, UInt64 outSize) : reader_(reader), outSize_(outSize) { Traits::Construct(state_); }
    ~WindowSource() override {
        Traits::FreeProbs(state_);
        std::free(window_);
    }
    // The object owns the probability tables and the window through raw pointers; a copy would
    // free both twice.
    WindowSource(const WindowSource&) = delete;
    WindowSource& operator=(const WindowSource&) = delete;

    // Call once before Next. A match cannot reach back past the dictionary or past the start of
    // the output, so the smaller of the two is window enough: a 64 MiB dictionary with 5 MiB of
    // output takes 5 MiB. An empty output still gets one byte, because malloc(0) may return null
    // and would look like a failure.
    SRes Init(const Byte* props, unsigned propsSize, UInt64& windowBytes) {
        UInt64 dictionary = 0;
        RINOK(Traits::AllocateProbs(state_, props, propsSize, dictionary))
        const UInt64 size = std::max<UInt64>(1, std::min(dictionary, outSize_));
        // On a 32-bit build a window near 4 GiB or above may not fit size_t; the round trip
        // through the cast catches a value that would be cut.
        if (size != static_cast<size_t>(size)) return SZ_ERROR_MEM;
        window_ = static_cast<Byte*>(std::malloc(static_cast<size_t>(size)));
        if (!window_) return SZ_ERROR_MEM;
        CLzmaDec& core = Traits::Core(state_);
        // The window belongs to this class, not to the SDK state: only the probability tables are
        // allocated and freed by the SDK, and the decoder merely writes through this pointer.
        core.dic = window_;
        core.dicBufSize = static_cast<SizeT>(size);
        Traits::Init(state_);
        windowBytes = size;
        return SZ_OK;
    }

    // Decodes straight into the window and returns a pointer into it, without copying. The loop
    // repeats when a round consumed input but gave no output, since an empty piece would tell the
    // caller that the stream has ended.
    SRes Next(const Byte** data, size_t* size) override {
        *size = 0;
        CLzmaDec& core = Traits::Core(state_);
        while (!finished_) {
            // The wrap waits until the next call because the previous piece may lie at the end of
            // the window. With a 3 MiB window and 5 MiB of output, full pieces start at 0, 1 and 2
            // MiB, then again at 0 and 1 MiB. Once all output is produced the position stays, as
            // only an end mark can follow.
            if (core.dicPos == core.dicBufSize && produced_ < outSize_) core.dicPos = 0;
            const SizeT start = core.dicPos;
            const UInt64 remain = outSize_ - produced_;
            SizeT limit = std::min<SizeT>(core.dicBufSize, start + kOutPiece);
            // True when the rest of the output fits in this round. With nothing left to produce,
            // limit equals start and the decoder is run just to read an end mark.
            const bool last = limit - start >= remain;
            if (last) limit = start + static_cast<SizeT>(remain);
            const Byte* in = nullptr;
            size_t available = 0;
            RINOK(reader_.Look(&in, &available))
            SizeT consumed = available;
            ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
            // LZMA_FINISH_END tells the decoder that the data should end at limit, so it looks for
            // an end mark there; LZMA_FINISH_ANY lets it stop in mid-stream.
            const SRes res =
                Traits::Decode(state_, limit, in, &consumed, last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
            // Skipped before the result is looked at, so the reader's position matches what the
            // decoder took; the end checks below depend on Left().
            reader_.Skip(consumed);
            if (res != SZ_OK) return res;
            const size_t got = core.dicPos - start;
            produced_ += got;
            if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
                // An end mark counts only if the output is complete and no packed bytes remain; an
                // early mark or trailing data is an error.
                if (produced_ != outSize_ || reader_.Left() != 0) return SZ_ERROR_DATA;
                finished_ = true;
            } else if (Traits::kEndsWithoutMark && produced_ == outSize_ && reader_.Left() == 0 &&
                       status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
                // The piece decoded in this round is still returned below; the next call skips the
                // loop and reports the end with an empty piece.
                finished_ = true;
            } else if (got == 0 && consumed == 0) {
                return SZ_ERROR_DATA;  // no progress: damaged or cut
            }
            if (got) {
                *data = window_ + start;
                *size = got;
                return SZ_OK;
            }
        }
        return SZ_OK;
    }

private:
    PackReader& reader_;
    UInt64 outSize_;
    UInt64 produced_ = 0;
    bool finished_ = false;
    typename Traits::State state_;
    Byte* window_ = nullptr;
};

struct LzmaTraits {
    using State = CLzmaDec;
    // An LZMA stream in 7z may leave out its end mark because the unpacked size is known, so
    // complete output with all input used is accepted too.
    static constexpr bool kEndsWithoutMark = true;
    static void Construct(State& s) { LzmaDec_CONSTRUCT(&s) }
    static SRes AllocateProbs(State& s, const Byte* props, unsigned size, UInt64& dictionary) {
        // The SDK checks the property bytes here, so dicSize is read only after it has succeeded.
        RINOK(LzmaDec_AllocateProbs(&s, props, size, &kHeapAlloc))
        dictionary = s.prop.dicSize;
        return SZ_OK;
    }
    static void FreeProbs(State& s) { LzmaDec_FreeProbs(&s, &kHeapAlloc); }
    static CLzmaDec& Core(State& s) { return s; }
    static void Init(State& s) { LzmaDec_Init(&s); }
    static SRes Decode(State& s, SizeT limit, const Byte* in, SizeT* inLen, ELzmaFinishMode finish, ELzmaStatus* st) {
        return LzmaDec_DecodeToDic(&s, limit, in, inLen, finish, st);
    }
};

// Turns the LZMA2 property byte into a dictionary size, two values to each power of two: 24 gives
// 2 << 23, which is 16 MiB, and 25 gives 3 << 23, which is 24 MiB. 40 stands for 4 GiB less one
// byte. Larger values must be rejected before the call, which Lzma2Dec_AllocateProbs does.
UInt64 Lzma2Dictionary(Byte prop) {
    return prop == 40 ? 0xFFFFFFFFull : (static_cast<UInt64>(2 | (prop & 1)) << (prop / 2 + 11));
}

struct Lzma2Traits {
    using State = CLzma2Dec;
    // LZMA2 closes with a zero control byte, which the decoder reports as a mark. Without it the
    // stream is incomplete, even if all the output has come out.
    static constexpr bool kEndsWithoutMark = false;
    static void Construct(State& s) { Lzma2Dec_CONSTRUCT(&s) }
    static SRes AllocateProbs(State& s, const Byte* props, unsigned size, UInt64& dictionary) {
        if (size != 1) return SZ_ERROR_DATA;
        RINOK(Lzma2Dec_AllocateProbs(&s, props[0], &kHeapAlloc))
        dictionary = Lzma2Dictionary(props[0]);
        return SZ_OK;
    }
    static void FreeProbs(State& s) { Lzma2Dec_FreeProbs(&s, &kHeapAlloc); }
    static CLzmaDec& Core(State& s) { return s.decoder; }
    static void Init(State& s) { Lzma2Dec_Init(&s); }
    static SRes Decode(State& s, SizeT limit, const Byte* in, SizeT* inLen, ELzmaFinishMode finish, ELzmaStatus* st) {
        return Lzma2Dec_DecodeToDic(&s, limit, in, inLen, finish, st);
    }
};

// PPMd (7z's variant): one symbol per byte, its range decoder reading the packed stream byte by byte.
class PpmdSource : public Source {
public:
    PpmdSource(PackReader& reader, UInt64 inSize, UInt64 outSize)
        : reader_(reader), inSize_(inSize), outSize_(outSize) {
        Ppmd7_Construct(&ppmd_);
        // ReadByte gets back to the object through this pointer, so the object must stay where it
        // was built; that is one reason copying is disabled, the other being the model memory it
        // owns.
        byteIn_.self = this;
        byteIn_.vt.Read = ReadByte;
    }
    ~PpmdSource() override { Ppmd7_Free(&ppmd_, &kHeapAlloc); }
    PpmdSource(const PpmdSource&) = delete;
    PpmdSource& operator=(const PpmdSource&) = delete;

    // Expects five property bytes, the model order and then the memory size as a little-endian
    // 32-bit number. Both are checked against the SDK's limits before anything is allocated, and
    // the memory size is reported as the window.
    SRes Init(const Byte* props, unsigned propsSize, UInt64& windowBytes) {
        if (propsSize != 5) return SZ_ERROR_UNSUPPORTED;
        const unsigned order = props[0];
        const UInt32 memSize = GetUi32(props + 1);
        if (order < PPMD7_MIN_ORDER || order > PPMD7_MAX_ORDER || memSize < PPMD7_MIN_MEM_SIZE ||
            memSize > PPMD7_MAX_MEM_SIZE)
            return SZ_ERROR_UNSUPPORTED;
        if (!Ppmd7_Alloc(&ppmd_, memSize, &kHeapAlloc)) return SZ_ERROR_MEM;
        Ppmd7_Init(&ppmd_, order);
        buffer_.resize(kOutPiece);
        windowBytes = memSize;
        // The stream has to be set before the range decoder starts, because Ppmd7z_RangeDec_Init
        // already reads its first bytes through ReadByte.
        ppmd_.rc.dec.Stream = &byteIn_.vt;
        if (!Ppmd7z_RangeDec_Init(&ppmd_.rc.dec)) return Failed(SZ_ERROR_DATA);
        return extra_ ? Failed(SZ_ERROR_DATA) : SZ_OK;
    }

    SRes Next(const Byte** data, size_t* size) override {
        *size = 0;
        // The end is verified once: the range decoder must have finished cleanly, without reading
        // past the input, and must have used up exactly inSize_ bytes. Later calls just return an
        // empty piece.
        if (produced_ == outSize_) {
            if (!checked_) {
                checked_ = true;
                if (!Ppmd7z_RangeDec_IsFinishedOK(&ppmd_.rc.dec)) return Failed(SZ_ERROR_DATA);
                if (extra_) return Failed(SZ_ERROR_DATA);
                if (consumed_ != inSize_) return SZ_ERROR_DATA;
            }
            return SZ_OK;
        }
        const size_t want = static_cast<size_t>(std::min<UInt64>(buffer_.size(), outSize_ - produced_));
        size_t got = 0;
        for (; got < want; ++got) {
            const int symbol = Ppmd7z_DecodeSymbol(&ppmd_);
            // ReadByte cannot report a failure to the SDK and supplies zeros instead, so a symbol
            // is kept only if extra_ is still clear after decoding it.
            if (extra_ || symbol < 0) return Failed(SZ_ERROR_DATA);
            buffer_[got] = static_cast<Byte>(symbol);
        }
        produced_ += got;
        *data = buffer_.data();
        *size = got;
        return SZ_OK;
    }

private:
    struct ByteIn {
        IByteIn vt;
        PpmdSource* self;
    };
    // Called by the SDK for one byte at a time. A read error or the end of the input sets extra_
    // and returns 0; the first error stays in res_, and the reader is not asked again after it.
    static Byte ReadByte(IByteInPtr p) {
        PpmdSource* self = Z7_CONTAINER_FROM_VTBL_CONST(p, ByteIn, vt)->self;
        const Byte* data = nullptr;
        size_t size = 0;
        if (self->res_ == SZ_OK) self->res_ = self->reader_.Look(&data, &size);
        if (self->res_ != SZ_OK || size == 0) {
            self->extra_ = true;
            return 0;
        }
        self->reader_.Skip(1);
        ++self->consumed_;
        return data[0];
    }
    // A read error of the archive wins over the decoder's own complaint.
    SRes Failed(SRes fallback) const { return res_ != SZ_OK ? res_ : fallback; }

    PackReader& reader_;
    UInt64 inSize_;
    UInt64 outSize_;
    UInt64 produced_ = 0;
    UInt64 consumed_ = 0;
    bool extra_ = false;
    bool checked_ = false;
    SRes res_ = SZ_OK;
    CPpmd7 ppmd_;
    ByteIn byteIn_;
    std::vector<Byte> buffer_;
};

// Where a stage hands its bytes: the next stage or the block's sink.
using Emit = std::function<bool(const Byte*, size_t)>;

// A branch converter or delta filter over the stream, converting in a buffer of its own and keeping the few
// bytes at the end of each piece that may start an instruction until more arrive.
class Filter {
public:
    // Keeps a reference to emit, not a copy, so the callback must outlive the filter.
    Filter(UInt32 method, const Emit& emit) : method_(method), emit_(emit), buffer_(kFilterBuffer) {}

    // Must succeed before the first Push: it sets the start state and refuses methods that Run
    // does not know.
    SRes Init(const Byte* props, unsigned propsSize) {
        switch (method_) {
            case kDelta:
                if (propsSize != 1) return SZ_ERROR_UNSUPPORTED;
                // The property byte holds the distance less one, so 0 means 1 and 255 means 256.
                delta_ = props[0] + 1u;
                Delta_Init(deltaState_);
                return SZ_OK;
            case kArm64:
            case kRiscv:
                if (propsSize == 4)
                    pc_ = GetUi32(props);
                else if (propsSize != 0)
                    return SZ_ERROR_UNSUPPORTED;
                // The start offset must be a multiple of the smallest instruction size, 4 bytes
                // for ARM64 and 2 for RISC-V.
                if (pc_ & (method_ == kArm64 ? 3u : 1u)) return SZ_ERROR_UNSUPPORTED;
                return SZ_OK;
            case kBcj:
            case kPpc:
            case kIa64:
            case kSparc:
            case kArm:
            case kArmt: return propsSize == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
            default: return SZ_ERROR_UNSUPPORTED;
        }
    }

    // Collects input until the buffer is full and only then converts it. Convert leaves just a
    // short tail behind, so there is room again for the next round.
    bool Push(const Byte* data, size_t size) {
        while (size) {
            const size_t take = std::min(size, buffer_.size() - held_);
            std::memcpy(buffer_.data() + held_, data, take);
            held_ += take;
            data += take;
            size -= take;
            if (held_ == buffer_.size() && !Convert(false)) return false;
        }
        return true;
    }
    // Call once after the last Push. Bytes short of a full buffer are still held here, which for a
    // stream under 1 MiB is the whole of it.
    bool Finish() { return Convert(true); }

private:
    // Converts what is held, emits the finished part and moves the rest to the front. If Run stops
    // 4 bytes short of a full buffer, 1,048,572 bytes go out and 4 stay to be joined by the next
    // input.
    bool Convert(bool last) {
        Byte* begin = buffer_.data();
        const size_t done = static_cast<size_t>(Run(begin, held_) - begin);
        // At the end the bytes no instruction can complete stay as they are.
        const size_t out = last ? held_ : done;
        if (out && !emit_(begin, out)) return false;
        // Advanced after Run, which needs the position of the buffer's first byte. The sum wraps
        // at 32 bits, as the converters' address arithmetic does.
        pc_ += static_cast<UInt32>(done);
        std::memmove(begin, begin + out, held_ - out);
        held_ -= out;
        return true;
    }

    Byte* Run(Byte* data, size_t size) {
        switch (method_) {
            case kDelta: Delta_Decode(deltaState_, delta_, data, size); return data + size;
            // The x86 converter carries state from one call to the next, so x86State_ must survive
            // between pieces and the pieces must arrive in order.
            case kBcj: return z7_BranchConvSt_X86_Dec(data, size, pc_, &x86State_);
            case kArm64: return z7_BranchConv_ARM64_Dec(data, size, pc_);
            case kRiscv: return z7_BranchConv_RISCV_Dec(data, size, pc_);
            case kPpc: return z7_BranchConv_PPC_Dec(data, size, pc_);
            case kIa64: return z7_BranchConv_IA64_Dec(data, size, pc_);
            case kSparc: return z7_BranchConv_SPARC_Dec(data, size, pc_);
            case kArm: return z7_BranchConv_ARM_Dec(data, size, pc_);
            default: return z7_BranchConv_ARMT_Dec(data, size, pc_);
        }
    }

    UInt32 method_;
    const Emit& emit_;
    std::vector<Byte> buffer_;
    size_t held_ = 0;
    UInt32 pc_ = 0;
    UInt32 x86State_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    unsigned delta_ = 1;
    Byte deltaState_[DELTA_STATE_SIZE] = {};
};

bool IsMainMethod(UInt32 method) { return method == kCopy || method == kLzma || method == kLzma2 || method == kPpmd; }
bool IsMainCoder(const CSzCoderInfo& c) { return c.NumStreams == 1 && IsMainMethod(c.MethodID); }

// The coder layouts the SDK's decoder knows: one main coder, a main coder and a filter, or BCJ2 over three.
SRes CheckSupportedFolder(const CSzFolder& f) {
    if (f.NumCoders < 1 || f.NumCoders > 4 || !IsMainCoder(f.Coders[0])) return SZ_ERROR_UNSUPPORTED;
    if (f.NumCoders == 1)
        return f.NumPackStreams == 1 && f.PackStreams[0] == 0 && f.NumBonds == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
    if (f.NumCoders == 2) {
        const CSzCoderInfo& c = f.Coders[1];
        // Input 0 is the main coder's and takes the packed stream; input 1 is the filter's and is
        // bound to the output of coder 0.
        if (c.NumStreams != 1 || f.NumPackStreams != 1 || f.PackStreams[0] != 0 || f.NumBonds != 1 ||
            f.Bonds[0].InIndex != 1 || f.Bonds[0].OutIndex != 0)
            return SZ_ERROR_UNSUPPORTED;
        switch (c.MethodID) {
            case kDelta:
            case kBcj:
            case kPpc:
            case kIa64:
            case kSparc:
            case kArm:
            case kRiscv:
            case kArm64:
            case kArmt: return SZ_OK;
            default: return SZ_ERROR_UNSUPPORTED;
        }
    }
    if (f.NumCoders == 4) {
        if (!IsMainCoder(f.Coders[1]) || !IsMainCoder(f.Coders[2]) || f.Coders[3].MethodID != kBcj2 ||
            f.Coders[3].NumStreams != 4)
            return SZ_ERROR_UNSUPPORTED;
        // Inputs are numbered through the coders: 0 to 2 belong to the main coders and 3 to 6 to
        // BCJ2. The bonds feed 3 from coder 2, 4 from coder 1 and 5 from coder 0. Input 6 takes
        // packed stream 1 directly, which is why DecodeBcj2 may use fixed stream numbers.
        if (f.NumPackStreams != 4 || f.PackStreams[0] != 2 || f.PackStreams[1] != 6 || f.PackStreams[2] != 1 ||
            f.PackStreams[3] != 0 || f.NumBonds != 3 || f.Bonds[0].InIndex != 5 || f.Bonds[0].OutIndex != 0 ||
            f.Bonds[1].InIndex != 4 || f.Bonds[1].OutIndex != 1 || f.Bonds[2].InIndex != 3 || f.Bonds[2].OutIndex != 2)
            return SZ_ERROR_UNSUPPORTED;
        return SZ_OK;
    }
    return SZ_ERROR_UNSUPPORTED;
}

// Everything the decoding of one block needs to know of it.
struct BlockPlan {
    CSzFolder folder{};
    const Byte* props = nullptr;          // the coders' property bytes
    const UInt64* unpackSizes = nullptr;  // per coder
    const UInt64* packPositions = nullptr;
    UInt64 dataPos = 0;
    UInt64 outSize = 0;

    UInt64 PackOffset(unsigned stream) const { return dataPos + packPositions[stream]; }
    // Positions are running offsets, so the entry after the last stream is read too. With 0, 100
    // and 250, stream 1 starts at dataPos + 100 and has 150 bytes.
    UInt64 PackSize(unsigned stream) const { return packPositions[stream + 1] - packPositions[stream]; }
    const Byte* Props(const CSzCoderInfo& c) const { return props + c.PropsOffset; }
};

// A main coder over one packed stream, as a pull source.
struct MainCoder {
    // Declared before source, which keeps a reference to the reader: members are destroyed in
    // reverse order, so the source goes first.
    std::unique_ptr<PackReader> reader;
    std::unique_ptr<Source> source;
};

// Sets out.source to a source that reads its properties first.
template <class S, class... Args>
SRes InitSource(MainCoder& out, const BlockPlan& plan, const CSzCoderInfo& coder, UInt64& window, Args&&... args) {
    // The source is handed to out only after Init has succeeded; on failure it is destroyed here
    // and out.source stays empty.
    auto source = std::make_unique<S>(std::forward<Args>(args)...);
    RINOK(source->Init(plan.Props(coder), coder.PropsSize, window))
    out.source = std::move(source);
    return SZ_OK;
}

// Builds the reader and the source for one main coder. The copy method leaves window untouched, so
// the caller has to start it at 0.
SRes OpenMainCoder(const BlockPlan& plan, const ArchiveInput& input, const CSzCoderInfo& coder, unsigned stream,
                   UInt64 outSize, MainCoder& out, UInt64& window) {
    out.reader = std::make_unique<PackReader>(input, plan.PackOffset(stream), plan.PackSize(stream));
    PackReader& reader = *out.reader;
    switch (coder.MethodID) {
        case kCopy:
            if (plan.PackSize(stream) != outSize) return SZ_ERROR_DATA;
            out.source = std::make_unique<CopySource>(reader, outSize);
            return SZ_OK;
        case kLzma: return InitSource<WindowSource<LzmaTraits>>(out, plan, coder, window, reader, outSize);
        case kLzma2: return InitSource<WindowSource<Lzma2Traits>>(out, plan, coder, window, reader, outSize);
        // PPMd is the only main method left here, as CheckSupportedFolder has refused all others.
        default: return InitSource<PpmdSource>(out, plan, coder, window, reader, plan.PackSize(stream), outSize);
    }
}

SRes Drain(Source& source, const Emit& emit) {
    for (;;) {
        const Byte* data = nullptr;
        size_t size = 0;
        RINOK(source.Next(&data, &size))
        if (size == 0) return SZ_OK;
        // A refusal from the callback ends as a write error; DecodeBlock turns it into a data
        // error if its own size check was the cause.
        if (!emit(data, size)) return SZ_ERROR_WRITE;
    }
}

// BCJ2: the main stream and the call and jump streams (each through its own coder) and the raw range-coder
// stream, read in pieces; the call and jump streams go to the converter in whole 32-bit words.
class WordAligned {
public:
    explicit WordAligned(Source& source) : source_(source), buffer_(64 * 1024) {}
    // The next piece, a multiple of 4 bytes except at the very end.
    SRes Next(const Byte** data, size_t* size) {
        // Drops the words handed out last time and moves the odd bytes behind them to the front.
        // The previous piece is overwritten here, so the caller must have used it up.
        std::memmove(buffer_.data(), buffer_.data() + handed_, held_ - handed_);
        held_ -= handed_;
        for (;;) {
            if (pending_ == pendingEnd_) {
                // Asks the source for more only while there is no whole word. If it delivers 6
                // bytes, 4 are handed on and 2 wait for the next call.
                if (held_ >= 4 || ended_) break;
                size_t got = 0;
                RINOK(source_.Next(&pending_, &got))
                pendingEnd_ = pending_ + got;
                if (got == 0) {
                    ended_ = true;
                    break;
                }
            }
            const size_t take = std::min<size_t>(pendingEnd_ - pending_, buffer_.size() - held_);
            std::memcpy(buffer_.data() + held_, pending_, take);
            pending_ += take;
            held_ += take;
            if (held_ == buffer_.size()) break;
        }
        // Rounds down to whole words while more may come. At the end the remainder goes out as it
        // is, and an empty piece then means that the stream is finished.
        handed_ = ended_ && pending_ == pendingEnd_ ? held_ : held_ & ~size_t{3};
        *data = buffer_.data();
        *size = handed_;
        return SZ_OK;
    }

private:
    Source& source_;
    std::vector<Byte> buffer_;
    size_t held_ = 0;
    size_t handed_ = 0;
    const Byte* pending_ = nullptr;
    const Byte* pendingEnd_ = nullptr;
    bool ended_ = false;
};

SRes DecodeBcj2(const BlockPlan& plan, const ArchiveInput& input, const Emit& emit, BlockFigures& figures) {
    const CSzFolder& f = plan.folder;
    // Coder 2 gives the main stream from packed stream 0, coder 1 the calls from 2, coder 0 the jumps from 3.
    if ((plan.unpackSizes[1] & 3) || (plan.unpackSizes[0] & 3) ||
        plan.unpackSizes[2] + plan.unpackSizes[1] + plan.unpackSizes[0] != plan.outSize)
        return SZ_ERROR_DATA;
    MainCoder main, call, jump;
    // The windows are added up because all three coders are open at the same time.
    UInt64 w1 = 0, w2 = 0, w3 = 0;
    RINOK(OpenMainCoder(plan, input, f.Coders[2], 0, plan.unpackSizes[2], main, w1))
    RINOK(OpenMainCoder(plan, input, f.Coders[1], 2, plan.unpackSizes[1], call, w2))
    RINOK(OpenMainCoder(plan, input, f.Coders[0], 3, plan.unpackSizes[0], jump, w3))
    figures.window = std::max(figures.window, w1 + w2 + w3);
    // The range-coder stream is stored without a coder of its own, so it is read directly from
    // packed stream 1.
    PackReader rc(input, plan.PackOffset(1), plan.PackSize(1));
    WordAligned calls(*call.source), jumps(*jump.source);

    CBcj2Dec dec;
    Bcj2Dec_Init(&dec);
    // Equal pointers mean an empty input, so the converter asks for each stream when it first
    // needs it.
    for (auto& b : dec.bufs) b = nullptr;
    for (auto& l : dec.lims) l = nullptr;
    std::vector<Byte> out(kOutPiece);
    UInt64 produced = 0;
    bool mainEnded = false, rcEnded = false;
    while (produced < plan.outSize) {
        dec.dest = out.data();
        // Ends the last round exactly at the block's size: 2.5 MiB of output is made in rounds of
        // 1, 1 and 0.5 MiB.
        dec.destLim = out.data() + std::min<UInt64>(out.size(), plan.outSize - produced);
        for (;;) {
            // The converter runs until the output piece is full or an input is empty; dec.state
            // then names the stream to refill.
            if (Bcj2Dec_Decode(&dec) != SZ_OK) return SZ_ERROR_DATA;
            if (dec.dest == dec.destLim) break;
            // Such a state names no input stream, so with room left in the output there is nothing
            // to supply.
            if (dec.state >= BCJ2_NUM_STREAMS) return SZ_ERROR_DATA;
            const Byte* piece = nullptr;
            size_t size = 0;
            switch (dec.state) {
                case BCJ2_STREAM_MAIN:
                    if (!mainEnded) RINOK(main.source->Next(&piece, &size))
                    mainEnded = size == 0;
                    break;
                case BCJ2_STREAM_CALL: RINOK(calls.Next(&piece, &size)) break;
                case BCJ2_STREAM_JUMP: RINOK(jumps.Next(&piece, &size)) break;
                default:
                    if (!rcEnded) {
                        RINOK(rc.Look(&piece, &size))
                        rc.Skip(size);
                    }
                    rcEnded = size == 0;
                    break;
            }
            if (size == 0) return SZ_ERROR_DATA;  // a stream ended before the output was complete
            dec.bufs[dec.state] = piece;
            dec.lims[dec.state] = piece + size;
        }
        const size_t got = static_cast<size_t>(dec.dest - out.data());
        produced += got;
        if (!emit(out.data(), got)) return SZ_ERROR_WRITE;
    }
    // Every input must be used up exactly, and the range coder must end cleanly.
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i)
        if (dec.bufs[i] != dec.lims[i]) return SZ_ERROR_DATA;
    const Byte* piece = nullptr;
    size_t size = 0;
    if (!mainEnded) RINOK(main.source->Next(&piece, &size))
    if (size) return SZ_ERROR_DATA;
    RINOK(calls.Next(&piece, &size))
    if (size) return SZ_ERROR_DATA;
    RINOK(jumps.Next(&piece, &size))
    if (size || rc.Left() != 0) return SZ_ERROR_DATA;
    // Checks the range decoder's final value, which can reveal damage even when all the sizes
    // agree.
    if (!Bcj2Dec_IsMaybeFinished(&dec)) return SZ_ERROR_DATA;
    return SZ_OK;
}

SRes DecodePlan(const BlockPlan& plan, const ArchiveInput& input, unsigned threads, const Emit& emit,
                BlockFigures& figures) {
    const CSzFolder& f = plan.folder;
    if (f.NumCoders == 4) return DecodeBcj2(plan, input, emit, figures);

    std::unique_ptr<Filter> filter;
    Emit toFilter;
    if (f.NumCoders == 2) {
        filter = std::make_unique<Filter>(f.Coders[1].MethodID, emit);
        // Checks the filter's properties before any packed data is decoded, so a folder with bad
        // ones produces no output.
        RINOK(filter->Init(plan.Props(f.Coders[1]), f.Coders[1].PropsSize))
        toFilter = [&filter](const Byte* data, size_t size) { return filter->Push(data, size); };
    }
    // Both operands are existing Emit objects, so this binds to one of them without a copy.
    // toFilter and filter must live until decoding is over.
    const Emit& first = filter ? toFilter : emit;
    const CSzCoderInfo& coder = f.Coders[0];
    SRes threaded = SZ_OK;
    // DecodeLzma2Parts returns whether it took the block on, and only then does threaded hold its
    // result. If it returns false, the single-threaded branch decodes the block from the start.
    if (coder.MethodID == kLzma2 && threads > 1 && plan.outSize > kMtThreshold &&
        DecodeLzma2Parts(
            input, Lzma2Stream{plan.PackOffset(0), plan.PackSize(0), plan.outSize, plan.Props(coder), coder.PropsSize},
            threads, first, figures, threaded)) {
        RINOK(threaded)
    } else {
        MainCoder main;
        UInt64 window = 0;
        RINOK(OpenMainCoder(plan, input, coder, 0, plan.outSize, main, window))
        figures.threads = std::max(figures.threads, 1u);
        figures.window = std::max(figures.window, window);
        RINOK(Drain(*main.source, first))
    }
    // Needed after either branch, since the filter still holds the end of the stream. It can only
    // fail through the callback, hence the write error.
    if (filter && !filter->Finish()) return SZ_ERROR_WRITE;
    return SZ_OK;
}

}  // namespace

const ISzAlloc kHeapAlloc = {HeapAllocate, HeapRelease};

SRes DecodeBlock(const CSzArEx& db, UInt32 folderIndex, const ArchiveInput& input, unsigned threads,
                 const BlockSink& sink, BlockFigures& figures) {
    const CSzAr& ar = db.db;
    BlockPlan plan;
    // Kept apart from sd, whose Data pointer moves as the record is parsed, because the coders'
    // property offsets count from the start of the record.
    plan.props = ar.CodersData + ar.FoCodersOffsets[folderIndex];
    CSzData sd;
    sd.Data = plan.props;
    sd.Size = ar.FoCodersOffsets[folderIndex + 1] - ar.FoCodersOffsets[folderIndex];
    RINOK(SzGetNextFolderItem(&plan.folder, &sd))
    if (sd.Size != 0 || plan.folder.UnpackStream != ar.FoToMainUnpackSizeIndex[folderIndex]) return SZ_ERROR_FAIL;
    // Has to come before the plan is used: the decoding functions take the number of coders, their
    // methods and the stream order as checked.
    RINOK(CheckSupportedFolder(plan.folder))
    plan.unpackSizes = ar.CoderUnpackSizes + ar.FoToCoderUnpackSizes[folderIndex];
    // Points at the folder's first packed stream, so the stream numbers in BlockPlan count from 0
    // within the folder.
    plan.packPositions = ar.PackPositions + ar.FoStartPackStreamIndex[folderIndex];
    plan.dataPos = db.dataPos;
    plan.outSize = SzAr_GetFolderUnpackSize(&ar, folderIndex);

    const bool checked = SzBitWithVals_Check(&ar.FolderCRCs, folderIndex);
    UInt32 crc = CRC_INIT_VAL;
    UInt64 total = 0;
    bool overflow = false;
    const Emit emit = [&](const Byte* data, size_t size) {
        // total never exceeds outSize, so the subtraction cannot wrap. A piece that would go too
        // far is refused whole, before it reaches the checksum or the sink.
        if (size > plan.outSize - total) {
            overflow = true;
            return false;
        }
        total += size;
        if (checked) crc = CrcUpdate(crc, data, size);
        return sink(data, size);
    };
    const SRes res = DecodePlan(plan, input, threads, emit, figures);
    // Tested first because the refused piece comes back from DecodePlan as a write error, although
    // the data is at fault and not the sink.
    if (overflow) return SZ_ERROR_DATA;
    if (res != SZ_OK) return res;
    if (total != plan.outSize) return SZ_ERROR_DATA;
    // The checksum is known only at the end, when the sink already has all the bytes. The caller
    // must treat them as provisional until SZ_OK is returned.
    if (checked && CRC_GET_DIGEST(crc) != ar.FolderCRCs.Vals[folderIndex]) return SZ_ERROR_CRC;
    return SZ_OK;
}

}  // namespace un7z
