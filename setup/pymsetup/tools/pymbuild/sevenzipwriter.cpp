// The payload's 7z writer: blocks encoded by the LZMA SDK's threaded LZMA2 encoder straight into the archive, the
// header built here byte by byte (little-endian, 7z numbers) and LZMA-packed.
#include "sevenzipwriter.h"

#include <7zCrc.h>
#include <Alloc.h>
#include <Bra.h>
#include <Lzma2Enc.h>
#include <LzmaEnc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "lebytes.h"

namespace pymbuild {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchiveBit = 0x20;
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 100 ns units since 1601
constexpr size_t kStartHeaderSize = 32;
constexpr size_t kPiece = 1 << 20;  // bytes read from a file, or filtered, at once

// Property ids of the 7z header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// An error on its way to the API's result.
struct Failure {
    std::string file;
    std::string message;
};

SevenZipResult Failed(std::string file, std::string message) {
    SevenZipResult result;
    result.file = std::move(file);
    result.message = std::move(message);
    return result;
}

std::string Shown(const fs::path& path) { return path.generic_u8string(); }

void InitCrc() {
    static std::once_flag once;
    std::call_once(once, [] { CrcGenerateTable(); });
}

// Header bytes, little-endian.
class Bytes {
public:
    void Byte(uint8_t value) { data_.push_back(value); }
    void Raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        data_.insert(data_.end(), bytes, bytes + size);
    }
    void Fixed(uint64_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i) data_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // A 7z number: the leading one bits of the first byte count the bytes that follow.
    void Number(uint64_t value) {
        uint8_t first = 0;
        uint8_t mask = 0x80;
        unsigned extra = 0;
        for (; extra < 8; ++extra) {
            if (value < (uint64_t{1} << (7 * (extra + 1)))) {
                first |= static_cast<uint8_t>(value >> (8 * extra));
                break;
            }
            first |= mask;
            mask >>= 1;
        }
        data_.push_back(first);
        Fixed(value, extra);
    }
    // A bit vector, the first entry in the high bit.
    void Bits(const std::vector<bool>& bits) {
        uint8_t current = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i]) current |= static_cast<uint8_t>(0x80 >> (i % 8));
            if (i % 8 == 7) {
                data_.push_back(current);
                current = 0;
            }
        }
        if (bits.size() % 8) data_.push_back(current);
    }
    // A file property: its id, its size, its bytes.
    void Property(uint8_t id, const Bytes& body) {
        Byte(id);
        Number(body.data_.size());
        Raw(body.data_.data(), body.data_.size());
    }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A part Windows takes for a device: what stands before its first dot, trailing spaces dropped, is CON, NUL, COM1 ...
bool IsDeviceName(const std::string& part) {
    std::string base = Lower(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (base == device) return true;
    if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0) return false;
    const std::string digit = base.substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" || digit == "\xc2\xb2" ||
           digit == "\xc2\xb3";  // also the superscript digits 1-3
}

// Why a name cannot be an entry's, or empty when it can.
std::string NameProblem(const std::string& name) {
    if (name.empty()) return "an empty entry name";
    if (name.front() == '/') return "an absolute entry name";
    if (name.find('\\') != std::string::npos) return "a backslash in an entry name (folders are separated by '/')";
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "an entry name with an empty, '.' or '..' part";
        const bool control = std::any_of(part.begin(), part.end(), [](char c) { return c >= 0 && c < 0x20; });
        if (control || part.find_first_of("<>:\"|?*") != std::string::npos || part.back() == '.' ||
            part.back() == ' ' || IsDeviceName(part))
            return "a name Windows cannot store";
        start = end + 1;
    }
    return "";
}

// Windows images by their name, as the x86 filter pays for them.
bool HasExecutableName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    const std::string extension = Lower(name.substr(dot + 1));
    for (const char* known : {"exe", "dll", "sys", "ocx", "cpl", "scr"})
        if (extension == known) return true;
    return false;
}

// A PE image for x86 or x64 by its headers (other names of such images: .pyd, .ax, .mui ...).
bool IsX86Image(const uint8_t* head, size_t size) {
    if (size < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
    const uint32_t pe = head[0x3C] | (head[0x3D] << 8) | (head[0x3E] << 16) | (uint32_t{head[0x3F]} << 24);
    if (pe > size - 6) return false;
    if (std::memcmp(head + pe, "PE\0\0", 4) != 0) return false;
    const unsigned machine = head[pe + 4] | (head[pe + 5] << 8);
    return machine == 0x14C || machine == 0x8664;
}

constexpr size_t kSniffSize = 4096;  // a PE header lies in the first bytes

// One entry as it goes into the archive.
struct Item {
    const ArchiveEntry* entry = nullptr;
    std::u16string name;
    uint64_t size = 0;
    bool executable = false;
    uint32_t crc = 0;
    uint32_t attributes = 0;
};

// The head of an item's bytes, for the image check.
bool ReadHead(const Item& item, std::vector<uint8_t>& head, Failure& failure) {
    const ArchiveEntry& e = *item.entry;
    if (e.source.empty()) {
        head.assign(e.bytes.begin(),
                    e.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(e.bytes.size(), kSniffSize)));
        return true;
    }
    std::ifstream in(e.source, std::ios::binary);
    head.resize(static_cast<size_t>(std::min<uint64_t>(item.size, kSniffSize)));
    if (!in || !in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
        failure = {Shown(e.source), "cannot be read"};
        return false;
    }
    return true;
}

// The concatenated bytes of a block's items in order, with each item's check value, read piece by piece; an item
// whose size is not the one listed fails the block.
class ItemReader {
public:
    explicit ItemReader(const std::vector<Item*>& items) : items_(items) {}

    // Up to `size` bytes; 0 at the end or on failure (failed() tells).
    size_t Read(uint8_t* buffer, size_t size) {
        while (index_ < items_.size() && !failed_) {
            Item& item = *items_[index_];
            const ArchiveEntry& e = *item.entry;
            if (!open_ && !Open(item)) return 0;
            if (left_ == 0) {
                if (!e.source.empty() && file_.peek() != std::char_traits<char>::eof())
                    return Fail(Shown(e.source), "changed size while it was read (it grew)");
                item.crc = CRC_GET_DIGEST(crc_);
                file_.close();
                open_ = false;
                ++index_;
                continue;
            }
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size, left_));
            size_t got = want;
            if (e.source.empty()) {
                std::memcpy(buffer, e.bytes.data() + (item.size - left_), want);
            } else {
                file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(want));
                got = static_cast<size_t>(file_.gcount());
                if (got == 0)
                    return Fail(Shown(e.source),
                                file_.bad() ? "cannot be read" : "changed size while it was read (it shrank)");
            }
            crc_ = CrcUpdate(crc_, buffer, got);
            left_ -= got;
            return got;
        }
        return 0;
    }
    bool failed() const { return failed_; }
    const Failure& failure() const { return failure_; }

private:
    bool Open(const Item& item) {
        crc_ = CRC_INIT_VAL;
        left_ = item.size;
        open_ = true;
        if (item.entry->source.empty()) return true;
        file_.clear();
        file_.open(item.entry->source, std::ios::binary);
        if (!file_) return Fail(Shown(item.entry->source), "cannot be opened") != 0;
        return true;
    }
    size_t Fail(std::string file, std::string message) {
        failed_ = true;
        failure_ = {std::move(file), std::move(message)};
        return 0;
    }

    const std::vector<Item*>& items_;
    size_t index_ = 0;
    bool open_ = false;
    std::ifstream file_;
    uint64_t left_ = 0;
    UInt32 crc_ = CRC_INIT_VAL;
    bool failed_ = false;
    Failure failure_;
};

// The x86 branch filter over a reader: each piece converted as far as the converter can see, the few bytes it
// needs to look ahead kept for the next piece; the stream's last bytes stay as they are.
class X86Filter {
public:
    explicit X86Filter(ItemReader& source) : source_(source), buffer_(kPiece) {}

    size_t Read(uint8_t* out, size_t size) {
        while (start_ == converted_) {
            std::memmove(buffer_.data(), buffer_.data() + converted_, end_ - converted_);
            end_ -= converted_;
            start_ = converted_ = 0;
            if (ended_) {
                if (end_ == 0) return 0;
                converted_ = end_;
                break;
            }
            const size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
            if (source_.failed()) return 0;
            if (got == 0) {
                ended_ = true;
                continue;
            }
            end_ += got;
            const Byte* stop = z7_BranchConvSt_X86_Enc(buffer_.data(), end_, position_, &state_);
            converted_ = static_cast<size_t>(stop - buffer_.data());
            position_ += static_cast<UInt32>(converted_);
        }
        const size_t take = std::min(size, converted_ - start_);
        std::memcpy(out, buffer_.data() + start_, take);
        start_ += take;
        return take;
    }

private:
    ItemReader& source_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;      // the next byte handed out
    size_t converted_ = 0;  // the end of the converted bytes
    size_t end_ = 0;        // the end of the bytes read
    bool ended_ = false;
    UInt32 position_ = 0;
    UInt32 state_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
};

// The archive file: written in order, the start header patched at the end.
class ArchiveFile {
public:
    bool Open(const fs::path& path) {
        out_.open(path, std::ios::binary | std::ios::trunc);
        return static_cast<bool>(out_);
    }
    bool Write(const void* data, size_t size) {
        if (failed_) return false;
        errno = 0;
        if (!out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size))) {
            failed_ = true;
            error_ = errno;
            return false;
        }
        written_ += size;
        return true;
    }
    // Rewrites bytes already written (the length stays).
    bool Patch(uint64_t offset, const void* data, size_t size) {
        if (failed_) return false;
        const uint64_t length = written_;
        out_.seekp(static_cast<std::streamoff>(offset));
        const bool ok = Write(data, size);
        written_ = length;
        return ok;
    }
    bool Close() {
        if (failed_) return false;
        errno = 0;
        out_.close();
        if (out_.fail()) {
            failed_ = true;
            error_ = errno;
        }
        return !failed_;
    }
    uint64_t written() const { return written_; }
    std::string Problem() const {
        const std::string cause = error_ ? std::strerror(error_) : "the output failed";
        return "cannot be written: " + Lower(cause.substr(0, 1)) + cause.substr(1);
    }

private:
    std::ofstream out_;
    uint64_t written_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// The SDK's callback tables, each beside the object it calls (the table first, so the one converts to the other).
struct InBridge {
    ISeqInStream vt;
    std::function<size_t(uint8_t*, size_t)> read;
    bool* failed;
};
struct OutBridge {
    ISeqOutStream vt;
    ArchiveFile* file;
};
struct ProgressBridge {
    ICompressProgress vt;
    std::function<bool(uint64_t)> report;
};

SRes BridgeRead(ISeqInStreamPtr p, void* buffer, size_t* size) {
    const auto* self = reinterpret_cast<const InBridge*>(p);
    *size = self->read(static_cast<uint8_t*>(buffer), *size);
    return *self->failed ? SZ_ERROR_READ : SZ_OK;
}
size_t BridgeWrite(ISeqOutStreamPtr p, const void* data, size_t size) {
    const auto* self = reinterpret_cast<const OutBridge*>(p);
    return self->file->Write(data, size) ? size : 0;
}
SRes BridgeProgress(ICompressProgressPtr p, UInt64 in, UInt64) {
    const auto* self = reinterpret_cast<const ProgressBridge*>(p);
    if (in == static_cast<UInt64>(-1)) return SZ_OK;
    return self->report(in) ? SZ_OK : SZ_ERROR_PROGRESS;
}

// A solid block: its items, its coders, what it became.
struct Block {
    std::vector<Item*> items;
    bool filtered = false;
    uint64_t unpackSize = 0;
    uint64_t packSize = 0;
    Byte property = 0;
};

struct Lzma2Deleter {
    void operator()(CLzma2Enc* encoder) const { Lzma2Enc_Destroy(encoder); }
};

// The cores this process may run on (a process pinned to two gets two threads, not one per core of the machine).
unsigned AllowedCores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        unsigned count = 0;
        for (; process; process &= process - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

unsigned ThreadsOf(const SevenZipOptions& options) { return options.threads ? options.threads : AllowedCores(); }

// Reports the bytes done, never less than before, and turns a throwing callback into a failure.
class Progress {
public:
    Progress(const SevenZipProgress& callback, uint64_t total) : callback_(callback), total_(total) {}
    bool Report(uint64_t done) {
        if (!callback_ || done <= reported_) return true;
        reported_ = std::min(done, total_);
        try {
            callback_(reported_, total_);
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    const SevenZipProgress& callback_;
    uint64_t total_;
    uint64_t reported_ = 0;
};

// Encodes a block's bytes straight into the archive.
bool EncodeBlock(Block& block, const SevenZipOptions& options, ArchiveFile& file, Progress& progress, uint64_t done,
                 Failure& failure) {
    std::unique_ptr<CLzma2Enc, Lzma2Deleter> encoder(Lzma2Enc_Create(&g_Alloc, &g_BigAlloc));
    if (!encoder) {
        failure = {"", "out of memory"};
        return false;
    }
    CLzma2EncProps props;
    Lzma2EncProps_Init(&props);
    props.lzmaProps.level = options.level;
    props.lzmaProps.dictSize = options.dictionary;
    props.lzmaProps.reduceSize = block.unpackSize;
    props.blockSize = options.blockSize;
    props.numTotalThreads = static_cast<int>(ThreadsOf(options));
    if (Lzma2Enc_SetProps(encoder.get(), &props) != SZ_OK) {
        failure = {"", "packing options the encoder refuses (level, dictionary or block size)"};
        return false;
    }
    // The size known in advance makes the one-thread encoder size each block's tables as the threaded one does.
    Lzma2Enc_SetDataSize(encoder.get(), block.unpackSize);
    block.property = Lzma2Enc_WriteProperties(encoder.get());

    ItemReader reader(block.items);
    X86Filter filter(reader);
    bool readFailed = false;
    InBridge in{{BridgeRead}, nullptr, &readFailed};
    in.read = [&](uint8_t* buffer, size_t size) {
        const size_t got = block.filtered ? filter.Read(buffer, size) : reader.Read(buffer, size);
        readFailed = reader.failed();
        return got;
    };
    OutBridge out{{BridgeWrite}, &file};
    bool callbackFailed = false;
    ProgressBridge report{{BridgeProgress}, [&](uint64_t packed) {
                              callbackFailed = !progress.Report(done + packed);
                              return !callbackFailed;
                          }};
    const uint64_t start = file.written();
    const SRes res = Lzma2Enc_Encode2(encoder.get(), &out.vt, nullptr, nullptr, &in.vt, nullptr, 0, &report.vt);
    block.packSize = file.written() - start;
    if (reader.failed()) {
        failure = reader.failure();
        return false;
    }
    if (res == SZ_OK) return true;
    if (callbackFailed) {
        failure = {"", "the progress callback failed"};
    } else if (res == SZ_ERROR_WRITE) {
        failure = {"", file.Problem()};
    } else if (res == SZ_ERROR_MEM) {
        failure = {"", "out of memory"};
    } else if (res == SZ_ERROR_THREAD) {
        failure = {"", "cannot start the encoding threads"};
    } else {
        failure = {"", "the encoder failed (error " + std::to_string(res) + ")"};
    }
    return false;
}

// Pack and unpack information of the blocks (the archive's, or the packed header's).
void WriteStreams(Bytes& out, uint64_t packPosition, const std::vector<const Block*>& blocks,
                  const std::vector<uint32_t>& blockCrcs, const std::vector<Bytes>& coders) {
    out.Byte(kPackInfo);
    out.Number(packPosition);
    out.Number(blocks.size());
    out.Byte(kSize);
    for (const Block* b : blocks) out.Number(b->packSize);
    out.Byte(kEnd);

    out.Byte(kUnpackInfo);
    out.Byte(kFolder);
    out.Number(blocks.size());
    out.Byte(0);  // not external
    for (const Bytes& c : coders) out.Raw(c.Data().data(), c.Data().size());
    out.Byte(kCodersUnpackSize);
    for (const Block* b : blocks) {
        out.Number(b->unpackSize);
        if (b->filtered) out.Number(b->unpackSize);  // the filter's output is as long as its input
    }
    if (!blockCrcs.empty()) {
        out.Byte(kCrc);
        out.Byte(1);  // all defined
        for (const uint32_t crc : blockCrcs) out.Fixed(crc, 4);
    }
    out.Byte(kEnd);
}

// The coders of an archive block: LZMA2, or LZMA2 into the x86 filter (coder 0's output is coder 1's input).
Bytes BlockCoders(const Block& block) {
    Bytes c;
    c.Number(block.filtered ? 2 : 1);
    c.Byte(0x21);  // a one-byte id with properties
    c.Byte(0x21);  // LZMA2
    c.Number(1);
    c.Byte(block.property);
    if (block.filtered) {
        c.Byte(0x04);  // a four-byte id without properties
        c.Fixed(0x03010303, 4);
        c.Number(1);  // the filter's input stream ...
        c.Number(0);  // ... is coder 0's output
    }
    return c;
}

void WriteSubStreams(Bytes& out, const std::vector<Block>& blocks) {
    out.Byte(kSubStreamsInfo);
    out.Byte(kNumUnpackStream);
    bool sizes = false;
    for (const Block& b : blocks) {
        out.Number(b.items.size());
        sizes = sizes || b.items.size() > 1;
    }
    if (sizes) {
        out.Byte(kSize);
        for (const Block& b : blocks)
            for (size_t i = 0; i + 1 < b.items.size(); ++i) out.Number(b.items[i]->size);
    }
    out.Byte(kCrc);
    out.Byte(1);  // all defined
    for (const Block& b : blocks)
        for (const Item* item : b.items) out.Fixed(item->crc, 4);
    out.Byte(kEnd);
}

Bytes FilesInfo(const std::vector<Item*>& order) {
    Bytes out;
    out.Byte(kFilesInfo);
    out.Number(order.size());
    std::vector<bool> emptyStream, emptyFile;
    for (const Item* item : order) {
        const bool empty = item->entry->kind == EntryKind::Folder || item->size == 0;
        emptyStream.push_back(empty);
        if (empty) emptyFile.push_back(item->entry->kind == EntryKind::File);
    }
    if (!emptyFile.empty()) {
        Bytes body;
        body.Bits(emptyStream);
        out.Property(kEmptyStream, body);
        if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end()) {
            Bytes files;
            files.Bits(emptyFile);
            out.Property(kEmptyFile, files);
        }
    }
    Bytes names;
    names.Byte(0);  // not external
    for (const Item* item : order) {
        for (char16_t unit : item->name) names.Fixed(unit, 2);
        names.Fixed(0, 2);
    }
    out.Property(kName, names);
    Bytes times;
    times.Byte(1);  // all defined
    times.Byte(0);  // not external
    for (const Item* item : order) times.Fixed(item->entry->mtime, 8);
    out.Property(kMTime, times);
    Bytes attributes;
    attributes.Byte(1);
    attributes.Byte(0);
    for (const Item* item : order) attributes.Fixed(item->attributes, 4);
    out.Property(kWinAttributes, attributes);
    out.Byte(kEnd);
    return out;
}

// The header LZMA-packed (a small window, the header's own size); empty when it does not pack.
std::vector<uint8_t> PackHeader(const std::vector<uint8_t>& header, const SevenZipOptions& options, Byte props[5]) {
    CLzmaEncProps p;
    LzmaEncProps_Init(&p);
    p.level = options.level;
    p.reduceSize = header.size();
    p.numThreads = 1;
    std::vector<uint8_t> packed(header.size() + header.size() / 2 + 64);
    SizeT packedSize = packed.size();
    SizeT propsSize = 5;
    if (LzmaEncode(packed.data(), &packedSize, header.data(), header.size(), &p, props, &propsSize, 0, nullptr,
                   &g_Alloc, &g_BigAlloc) != SZ_OK ||
        propsSize != 5)
        return {};
    packed.resize(packedSize);
    return packed;
}

// Why the options cannot be used, or empty when they can (a block size of 0 would mean the encoder's own choice).
std::string OptionProblem(const SevenZipOptions& options) {
    if (options.level < 0 || options.level > 9) return "a packing level outside 0 to 9";
    if (options.dictionary < (4u << 10) || options.dictionary > (1u << 30))
        return "a dictionary size outside 4 KiB to 1 GiB";
    if (options.blockSize == 0) return "a block size of 0";
    return "";
}

class Writer {
public:
    Writer(const SevenZipOptions& options, const SevenZipProgress& progress) : options_(options), callback_(progress) {}

    SevenZipResult Write(const std::vector<ArchiveEntry>& entries, const fs::path& archive) {
        Failure failure;
        const std::string refused = OptionProblem(options_);
        if (!refused.empty()) return Failed(Shown(archive), refused);
        if (!Plan(entries, failure)) return Failed(failure.file, failure.message);
        std::error_code error;
        const fs::file_status status = fs::status(archive, error);
        if (fs::exists(status) && !fs::is_regular_file(status))
            return Failed(Shown(archive), "exists and is not a file");
        if (!file_.Open(archive)) return Failed(Shown(archive), "cannot be created");
        const bool written = WriteArchive(failure);
        if (written && file_.Close()) {
            SevenZipResult result;
            result.ok = true;
            result.archiveSize = file_.written();
            return result;
        }
        if (written) failure = {"", file_.Problem()};
        file_.Close();
        fs::remove(archive, error);
        return Failed(failure.file.empty() ? Shown(archive) : failure.file, failure.message);
    }

private:
    bool Plan(const std::vector<ArchiveEntry>& entries, Failure& failure) {
        items_.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            Item& item = items_[i];
            const ArchiveEntry& e = entries[i];
            item.entry = &e;
            const std::string problem = NameProblem(e.name);
            if (!problem.empty()) return Refuse(failure, Where(e), problem);
            if (!Utf8ToUtf16(e.name, item.name)) return Refuse(failure, Where(e), "an entry name that is not UTF-8");
            item.attributes = e.kind == EntryKind::Folder ? e.attributes | kDirectory : e.attributes & ~kDirectory;
            if (e.kind == EntryKind::Folder) continue;
            if (!e.source.empty()) {
                std::error_code error;
                item.size = fs::file_size(e.source, error);
                if (error) return Refuse(failure, Shown(e.source), "cannot be read: " + error.message());
            } else {
                item.size = e.bytes.size();
            }
            total_ += item.size;
        }
        std::vector<Item*> sorted;
        for (Item& item : items_) sorted.push_back(&item);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Item* a, const Item* b) { return a->entry->name < b->entry->name; });
        if (!CheckClashes(sorted, failure)) return false;
        Block plain, filtered;
        filtered.filtered = true;
        std::vector<Item*> folders, emptyFiles;
        for (Item* item : sorted) {
            if (item->entry->kind == EntryKind::Folder) {
                folders.push_back(item);
            } else if (item->size == 0) {
                if (!CheckEmpty(*item, failure)) return false;
                emptyFiles.push_back(item);
            } else {
                if (!Classify(*item, failure)) return false;
                Block& block = item->executable ? filtered : plain;
                block.items.push_back(item);
                block.unpackSize += item->size;
            }
        }
        order_ = folders;
        order_.insert(order_.end(), emptyFiles.begin(), emptyFiles.end());
        for (Block* block : {&plain, &filtered}) {
            if (block->items.empty()) continue;
            order_.insert(order_.end(), block->items.begin(), block->items.end());
            blocks_.push_back(std::move(*block));
        }
        return true;
    }

    // Two entries Windows takes for one name (compared as it compares ASCII letters), or a file that is a folder of
    // other entries too.
    static bool CheckClashes(const std::vector<Item*>& sorted, Failure& failure) {
        std::vector<std::pair<std::string, const ArchiveEntry*>> folded;
        for (const Item* item : sorted) folded.emplace_back(Lower(item->entry->name), item->entry);
        std::sort(folded.begin(), folded.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second->name < b.second->name;
        });
        for (size_t i = 1; i < folded.size(); ++i) {
            if (folded[i - 1].first != folded[i].first) continue;
            const bool same = folded[i - 1].second->name == folded[i].second->name;
            return Refuse(failure, Where(*folded[i].second),
                          same ? "two entries of one name"
                               : "two entries whose names Windows takes for one (" + folded[i - 1].second->name + ")");
        }
        // The names inside a file's name as a folder sort right behind the file's name and its other extensions.
        for (const auto& [name, entry] : folded) {
            if (entry->kind != EntryKind::File) continue;
            const std::string inside = name + "/";
            const auto at = std::lower_bound(folded.begin(), folded.end(), inside,
                                             [](const auto& a, const std::string& n) { return a.first < n; });
            if (at != folded.end() && at->first.compare(0, inside.size(), inside) == 0)
                return Refuse(failure, Where(*entry), "an entry name that is both a file and a folder");
        }
        return true;
    }

    // What an error about an entry names: the file it comes from, else its name in the archive.
    static std::string Where(const ArchiveEntry& e) { return e.source.empty() ? e.name : Shown(e.source); }

    static bool Refuse(Failure& failure, std::string file, std::string message) {
        failure = {std::move(file), std::move(message)};
        return false;
    }

    // An empty file is not read with the others: it must still be readable and still empty.
    static bool CheckEmpty(const Item& item, Failure& failure) {
        if (item.entry->source.empty()) return true;
        std::ifstream in(item.entry->source, std::ios::binary);
        if (!in) return Refuse(failure, Shown(item.entry->source), "cannot be opened");
        if (in.peek() != std::char_traits<char>::eof())
            return Refuse(failure, Shown(item.entry->source), "changed size while it was read (it grew)");
        return true;
    }

    bool Classify(Item& item, Failure& failure) const {
        if (!options_.executableFilter) return true;
        item.executable = HasExecutableName(item.entry->name);
        if (item.executable) return true;
        std::vector<uint8_t> head;
        if (!ReadHead(item, head, failure)) return false;
        item.executable = IsX86Image(head.data(), head.size());
        return true;
    }

    Bytes MainHeader() const {
        Bytes header;
        header.Byte(kHeader);
        if (!blocks_.empty()) {
            header.Byte(kMainStreamsInfo);
            std::vector<const Block*> blocks;
            std::vector<Bytes> coders;
            for (const Block& b : blocks_) {
                blocks.push_back(&b);
                coders.push_back(BlockCoders(b));
            }
            WriteStreams(header, 0, blocks, {}, coders);
            WriteSubStreams(header, blocks_);
            header.Byte(kEnd);
        }
        const Bytes files = FilesInfo(order_);
        header.Raw(files.Data().data(), files.Data().size());
        header.Byte(kEnd);
        return header;
    }

    // Writes the LZMA-packed header after the data and turns `header` into the one that points to it, when the two
    // are smaller than the plain header; false when the writing fails.
    bool PackHeaderIfSmaller(std::vector<uint8_t>& header) {
        Byte props[5] = {};
        const std::vector<uint8_t> packed = PackHeader(header, options_, props);
        if (packed.empty()) return true;
        Block block;
        block.packSize = packed.size();
        block.unpackSize = header.size();
        Bytes lzma;
        lzma.Number(1);
        lzma.Byte(0x23);              // a three-byte id with properties
        lzma.Raw("\x03\x01\x01", 3);  // LZMA
        lzma.Number(5);
        lzma.Raw(props, 5);
        Bytes encoded;
        encoded.Byte(kEncodedHeader);
        WriteStreams(encoded, file_.written() - kStartHeaderSize, {&block}, {CrcCalc(header.data(), header.size())},
                     {lzma});
        encoded.Byte(kEnd);
        if (packed.size() + encoded.Data().size() >= header.size()) return true;
        header = encoded.Data();
        return file_.Write(packed.data(), packed.size());
    }

    bool WriteArchive(Failure& failure) {
        const std::vector<uint8_t> zeros(kStartHeaderSize, 0);
        if (!file_.Write(zeros.data(), zeros.size())) return Refuse(failure, "", file_.Problem());
        Progress progress(callback_, total_);
        uint64_t done = 0;
        for (Block& block : blocks_) {
            if (!EncodeBlock(block, options_, file_, progress, done, failure)) return false;
            done += block.unpackSize;
        }
        if (!progress.Report(total_)) return Refuse(failure, "", "the progress callback failed");

        // The header follows the data, packed when that makes it smaller; an empty archive has the start header
        // alone.
        std::vector<uint8_t> next = order_.empty() ? std::vector<uint8_t>() : MainHeader().Data();
        if (options_.compressHeader && !next.empty() && !PackHeaderIfSmaller(next))
            return Refuse(failure, "", file_.Problem());
        const uint64_t nextOffset = file_.written() - kStartHeaderSize;
        if (!next.empty() && !file_.Write(next.data(), next.size())) return Refuse(failure, "", file_.Problem());

        Bytes tail;
        tail.Fixed(next.empty() ? 0 : nextOffset, 8);
        tail.Fixed(next.size(), 8);
        tail.Fixed(next.empty() ? 0 : CrcCalc(next.data(), next.size()), 4);
        Bytes start;
        start.Raw("7z\xBC\xAF\x27\x1C", 6);
        start.Byte(0);
        start.Byte(4);
        start.Fixed(CrcCalc(tail.Data().data(), tail.Data().size()), 4);
        start.Raw(tail.Data().data(), tail.Data().size());
        if (!file_.Patch(0, start.Data().data(), start.Data().size())) return Refuse(failure, "", file_.Problem());
        return true;
    }

    const SevenZipOptions& options_;
    const SevenZipProgress& callback_;
    std::vector<Item> items_;
    std::vector<Item*> order_;  // the header's order
    std::vector<Block> blocks_;
    uint64_t total_ = 0;
    ArchiveFile file_;
};

}  // namespace

uint64_t ToFileTime(fs::file_time_type time) {
    using namespace std::chrono;
    // The file clock's epoch differs from the system clock's by whole seconds in every library: measured here,
    // rounded, it is exact whenever the two readings are less than half a second apart.
    static const nanoseconds offset = [] {
        const auto file = duration_cast<nanoseconds>(fs::file_time_type::clock::now().time_since_epoch());
        const auto system = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
        return duration_cast<nanoseconds>(round<seconds>(file - system));
    }();
    const int64_t since1970 = (duration_cast<nanoseconds>(time.time_since_epoch()) - offset).count();
    const int64_t units = since1970 / 100 - (since1970 % 100 < 0 ? 1 : 0);
    return static_cast<uint64_t>(units + static_cast<int64_t>(kUnixEpochAsFileTime));
}

fs::file_time_type FromFileTime(uint64_t filetime) {
    using namespace std::chrono;
    const fs::file_time_type zero{};
    const uint64_t base = ToFileTime(zero);
    const auto delta = nanoseconds((static_cast<int64_t>(filetime - base)) * 100);
    return zero + duration_cast<fs::file_time_type::duration>(delta);
}

namespace {

// A file's modification time as Windows keeps it. The C library's file clock under Windows counts whole seconds: the
// system's own call gives the 100 ns units, as the Linux clock does.
uint64_t ModificationTime(const fs::path& path, std::error_code& error) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return 0;
    }
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
#else
    const fs::file_time_type time = fs::last_write_time(path, error);
    return error ? 0 : ToFileTime(time);
#endif
}

}  // namespace

SevenZipResult ListFolder(const fs::path& folder, std::vector<ArchiveEntry>& entries) {
    entries.clear();
    try {
        std::error_code error;
        if (!fs::is_directory(folder, error)) return Failed(Shown(folder), "is not a folder");
        fs::recursive_directory_iterator it(folder, error), end;
        if (error) return Failed(Shown(folder), "cannot be listed: " + error.message());
        for (; it != end; it.increment(error)) {
            if (error) break;
            const fs::directory_entry& found = *it;
            const fs::path& path = found.path();
            ArchiveEntry entry;
            entry.name = path.lexically_relative(folder).generic_u8string();
            const fs::file_status link = found.symlink_status(error);
            const fs::file_status status = found.status(error);
            if (error) return Failed(Shown(path), "cannot be read: " + error.message());
            if (fs::is_symlink(link) && fs::is_directory(status))
                return Failed(Shown(path), "a link to a folder (the payload holds files and folders only)");
            if (fs::is_directory(status)) {
                entry.kind = EntryKind::Folder;
                entry.source = path;
                entry.attributes = kDirectory;
            } else if (fs::is_regular_file(status)) {
                entry.kind = EntryKind::File;
                entry.source = path;
                const bool writable = (status.permissions() & fs::perms::owner_write) != fs::perms::none;
                entry.attributes = writable ? kArchiveBit : kArchiveBit | kReadOnly;
            } else {
                return Failed(Shown(path), "neither a file nor a folder");
            }
            entry.mtime = ModificationTime(path, error);
            if (error) return Failed(Shown(path), "cannot be read: " + error.message());
            entries.push_back(std::move(entry));
        }
        if (error) return Failed(Shown(folder), "cannot be listed: " + error.message());
        std::sort(entries.begin(), entries.end(),
                  [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
        SevenZipResult result;
        result.ok = true;
        return result;
    } catch (const std::bad_alloc&) {
        return Failed(Shown(folder), "out of memory");
    } catch (const std::exception& e) {
        return Failed(Shown(folder), std::string("cannot be listed: ") + e.what());
    }
}

SevenZipResult WriteSevenZip(const std::vector<ArchiveEntry>& entries, const fs::path& archive,
                             const SevenZipOptions& options, const SevenZipProgress& progress) {
    try {
        InitCrc();
        Writer writer(options, progress);
        return writer.Write(entries, archive);
    } catch (const std::bad_alloc&) {
        return Failed(Shown(archive), "out of memory");
    } catch (const std::exception& e) {
        return Failed(Shown(archive), std::string("cannot be written: ") + e.what());
    }
}

SevenZipResult WriteSevenZipFolder(const fs::path& folder, const fs::path& archive, const SevenZipOptions& options,
                                   const SevenZipProgress& progress) {
    std::vector<ArchiveEntry> entries;
    SevenZipResult listed = ListFolder(folder, entries);
    if (!listed.ok) return listed;
    return WriteSevenZip(entries, archive, options, progress);
}

}  // namespace pymbuild
