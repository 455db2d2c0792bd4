// The 7z extraction driver: blocks decoded as streams on a thread, files written by a few writers while it runs,
// entries, callbacks and create decisions taken in archive order on the calling thread.
#include "un7z.h"

#include <windows.h>

#include <7z.h>
#include <7zCrc.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "blockdecoder.h"
#include "extractjournal.h"
#include "handles.h"
#include "outputfiles.h"
#include "slimsync.h"

namespace {

using un7z::kHeapAlloc;

constexpr size_t kLookBufferSize = 16 * 1024;
constexpr size_t kChunk = 1 << 20;        // unpacked bytes kept per piece of a large file
constexpr size_t kHeldLimit = 16u << 20;  // unpacked bytes waiting for the writers before the decoder waits
constexpr UInt32 kDispatchAhead = 256;    // entries handed to the writers ahead of the one being completed
constexpr UInt32 kNoFolder = 0xFFFFFFFF;

SRes MemRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
    auto* self = const_cast<CMemInStream*>(Z7_CONTAINER_FROM_VTBL_CONST(p, CMemInStream, vt));
    const size_t left = self->size - self->pos;
    const size_t count = *size < left ? *size : left;
    if (count) std::memcpy(buffer, self->data + self->pos, count);
    self->pos += static_cast<UInt32>(count);
    *size = count;
    return SZ_OK;
}

// Reads in place and puts the two exchanged first bytes back in order in what it hands out.
SRes ExchangedRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
    auto* self = const_cast<CMemInStream*>(Z7_CONTAINER_FROM_VTBL_CONST(p, CMemInStream, vt));
    const UInt32 from = self->pos;
    MemRead(p, buffer, size);
    auto* out = static_cast<Byte*>(buffer);
    if (self->size < 2) return SZ_OK;  // nothing was exchanged in a block this short
    for (UInt32 at = from; at < 2 && at < from + *size; ++at) out[at - from] = self->data[1 - at];
    return SZ_OK;
}

// A target before the block or past its end is refused and changes nothing: a later read must stay inside.
SRes MemSeek(ISeekInStreamPtr p, Int64* offset, ESzSeek origin) {
    auto* self = const_cast<CMemInStream*>(Z7_CONTAINER_FROM_VTBL_CONST(p, CMemInStream, vt));
    Int64 target = 0;
    switch (origin) {
        case SZ_SEEK_SET: target = *offset; break;
        case SZ_SEEK_CUR: target = static_cast<Int64>(self->pos) + *offset; break;
        case SZ_SEEK_END: target = self->size; break;
        default: return ERROR_INVALID_PARAMETER;
    }
    if (target < 0 || target > static_cast<Int64>(self->size)) return ERROR_INVALID_PARAMETER;
    self->pos = static_cast<UInt32>(target);
    *offset = target;
    return SZ_OK;
}

// The archive's packed bytes are read in place when the stream is one of ours over memory (the data start is
// past the signature, so the exchanged bytes are never among them).
un7z::ArchiveInput InputOf(ISeekInStreamPtr stream) {
    un7z::ArchiveInput input;
    input.stream = stream;
    if (stream->Read == MemRead || stream->Read == ExchangedRead) {
        const auto* mem = Z7_CONTAINER_FROM_VTBL_CONST(stream, CMemInStream, vt);
        input.memory = mem->data;
        input.memorySize = mem->size;
    }
    return input;
}

// The archive database and its reader, released on every way out.
struct Archive {
    CSzArEx db;
    CLookToRead2 look;
    std::vector<Byte> lookBuffer;

    explicit Archive(ISeekInStreamPtr stream) : lookBuffer(kLookBufferSize) {
        LookToRead2_CreateVTable(&look, False);
        look.buf = lookBuffer.data();
        look.bufSize = lookBuffer.size();
        look.realStream = stream;
        LookToRead2_INIT(&look);
        SzArEx_Init(&db);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() { SzArEx_Free(&db, &kHeapAlloc); }
};

std::wstring EntryName(const CSzArEx& db, UInt32 index) {
    const size_t units = SzArEx_GetFileNameUtf16(&db, index, nullptr);  // terminator included
    std::vector<UInt16> name(units ? units : 1, 0);
    SzArEx_GetFileNameUtf16(&db, index, name.data());
    return std::wstring(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(units ? units - 1 : 0));
}

// True when `test` holds for a component of the name (separators '/' and '\\').
template <typename Test>
bool AnyComponent(std::wstring_view name, Test test) {
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring_view::npos) end = name.size();
        if (test(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool IsDotsOnly(std::wstring_view component) {
    // Windows drops trailing dots and spaces, so ". ." and "..." can name the parent too.
    size_t dots = 0;
    for (wchar_t c : component) {
        if (c == L'.')
            ++dots;
        else if (c != L' ')
            return false;
    }
    return dots >= 2;
}

ExtractCause CauseOf(SRes status) {
    switch (status) {
        case SZ_ERROR_NO_ARCHIVE:
        case SZ_ERROR_ARCHIVE: return ExtractCause::NotAnArchive;
        case SZ_ERROR_UNSUPPORTED: return ExtractCause::Unsupported;
        case SZ_ERROR_CRC: return ExtractCause::Crc;
        case SZ_ERROR_MEM: return ExtractCause::Memory;
        case SZ_ERROR_INPUT_EOF: return ExtractCause::Truncated;
        default: return ExtractCause::Data;
    }
}

UInt64 EntrySize(const CSzArEx& db, UInt32 i) { return db.UnpackPositions[i + 1] - db.UnpackPositions[i]; }

// What the names of an archive allow, found before anything is written: the first refused entry and its cause,
// and the entries that must wait until every entry before them is done (a second entry of one file name: its
// outcome depends on the order of the two).
struct NameCheck {
    ExtractCause cause = ExtractCause::None;
    std::wstring refused;
    std::vector<bool> ordered;
};

NameCheck CheckNames(const CSzArEx& db) {
    NameCheck check;
    check.ordered.assign(db.NumFiles, false);
    std::unordered_set<std::wstring> files;
    std::unordered_set<std::wstring> folders = {L""};  // the destination itself
    const auto refuse = [&](ExtractCause cause, std::wstring name) {
        check.cause = cause;
        check.refused = std::move(name);
        return check;
    };
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
        std::wstring name = EntryName(db, i);
        if (!IsContainedEntryName(name)) return refuse(ExtractCause::Name, std::move(name));
        if (IsReservedEntryName(name)) return refuse(ExtractCause::Device, std::move(name));
        // A file and a folder of one name cannot both be there, in whichever order the archive has them.
        const std::wstring key = FoldedPath(name);
        for (size_t at = key.find(L'\\'); at != std::wstring::npos; at = key.find(L'\\', at + 1)) {
            std::wstring folder = key.substr(0, at);
            if (files.count(folder)) return refuse(ExtractCause::Clash, std::move(name));
            folders.insert(std::move(folder));
        }
        if (SzArEx_IsDir(&db, i)) {
            if (files.count(key)) return refuse(ExtractCause::Clash, std::move(name));
            folders.insert(key);
        } else {
            if (folders.count(key)) return refuse(ExtractCause::Clash, std::move(name));
            check.ordered[i] = !files.insert(key).second;
        }
    }
    return check;
}

bool IsDeviceName(std::wstring_view component) {
    // Windows takes what stands before the first dot, trailing spaces dropped, as the device: "nul .txt" too.
    const std::wstring base = FoldedPath(component.substr(0, component.find(L'.')));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device) return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// What became of an entry handed to a writer.
enum class Outcome { Pending, Written, CreateFailed, WriteFailed, DecodeFailed, Stopped };

// One file's unpacked bytes on their way from the decoder to its writer.
struct Slot {
    std::deque<std::vector<Byte>> ready;  // whole pieces, in order
    std::vector<Byte> filling;            // the piece the decoder is adding to
    bool complete = false;                // every byte is in `ready` and checked
    bool discard = false;                 // nobody writes this file: its bytes are dropped
    SRes status = SZ_OK;                  // the decoder's verdict
    Outcome outcome = Outcome::Pending;
    uint32_t error = 0;  // Win32 error of a failed create or write
};

class Run {
public:
    Run(const CSzArEx& db, const un7z::ArchiveInput& input, const std::wstring& dest, const ExtractOptions& options,
        ExtractJournal& journal, const std::vector<bool>& ordered)
        : db_(db),
          input_(input),
          dest_(dest),
          options_(options),
          journal_(journal),
          ordered_(ordered),
          slots_(db.NumFiles) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { StopAndJoin(); }

    int Extract(const OnFileExtracted& onFileExtracted, const OnCreateFailed& onCreateFailed, ExtractReport& report);

private:
    // ---- decoding thread ----
    void DecodeAll();
    SRes DecodeFolder(UInt32 folder, const std::vector<UInt32>& files);
    bool Deliver(UInt32 index, const Byte* data, size_t size, UInt64 left);
    void Finish(UInt32 index, SRes status);
    void FinishRemaining(SRes status);

    // ---- writers ----
    void WriterLoop();
    // Creates and writes entry `index` (the calling thread's own work when there are no writers).
    void WriteEntry(UInt32 index, const std::wstring& path);
    Outcome WriteSlot(UInt32 index, HANDLE file);
    void SetOutcome(UInt32 index, Outcome outcome, uint32_t error = 0);

    // ---- calling thread ----
    void Dispatch(UInt32 index);
    int Complete(UInt32 index, const OnFileExtracted& onFileExtracted, const OnCreateFailed& onCreateFailed,
                 ExtractReport& report);
    void Discard(UInt32 index);
    void StopAndJoin();

    const CSzArEx& db_;
    const un7z::ArchiveInput& input_;
    const std::wstring& dest_;
    const ExtractOptions options_;
    ExtractJournal& journal_;
    const std::vector<bool>& ordered_;
    unsigned writers_ = 0;
    unsigned decodeThreads_ = 1;
    un7z::BlockFigures figures_;

    pym::SlimLock mutex_;
    pym::SlimCondition room_;     // the decoder waits for writers to make room
    pym::SlimCondition work_;     // writers wait for an entry
    pym::SlimCondition data_;     // writers wait for their file's bytes
    pym::SlimCondition outcome_;  // the calling thread waits for an entry's outcome
    bool stop_ = false;
    size_t held_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::wstring> paths_;  // per entry, set when it is handed on
    std::deque<UInt32> queue_;         // entries waiting for a writer, in order
    std::vector<std::thread> threads_;
    std::unique_ptr<un7z::FolderWalk> folders_;
};

// ---- decoding thread ----

void Run::DecodeAll() {
    std::vector<std::vector<UInt32>> byFolder(db_.db.NumFolders);
    for (UInt32 i = 0; i < db_.NumFiles; ++i)
        if (db_.FileToFolder[i] != kNoFolder) byFolder[db_.FileToFolder[i]].push_back(i);
    for (UInt32 f = 0; f < db_.db.NumFolders; ++f) {
        if (byFolder[f].empty()) continue;  // a block no file uses is never read
        const SRes res = DecodeFolder(f, byFolder[f]);
        if (res != SZ_OK) {
            FinishRemaining(res);
            return;
        }
    }
}

// Files that will never arrive, so that nobody waits for them.
void Run::FinishRemaining(SRes status) {
    pym::SlimGuard lock(mutex_);
    for (Slot& slot : slots_) {
        if (slot.complete) continue;
        slot.status = status;
        slot.complete = true;
    }
    data_.NotifyAll();
    outcome_.NotifyAll();
}

// Cuts the block's bytes into its files in order; a file's check value is compared when its last byte arrives,
// and the block's last file is finished only once the whole block has passed its own checks.
// On failure the block's unfinished files are left to the caller (FinishRemaining).
SRes Run::DecodeFolder(UInt32 folder, const std::vector<UInt32>& files) {
    size_t current = 0;
    UInt64 left = EntrySize(db_, files[0]);
    UInt32 crc = CRC_INIT_VAL;
    SRes failure = SZ_OK;
    const auto currentMatches = [&] {
        const UInt32 index = files[current];
        return !SzBitWithVals_Check(&db_.CRCs, index) || CRC_GET_DIGEST(crc) == db_.CRCs.Vals[index];
    };
    const auto advance = [&] {
        // Finishes the files that are complete, except the block's last one.
        while (current + 1 < files.size() && left == 0) {
            if (!currentMatches()) return false;
            Finish(files[current], SZ_OK);
            ++current;
            left = EntrySize(db_, files[current]);
            crc = CRC_INIT_VAL;
        }
        return true;
    };
    const un7z::BlockSink sink = [&](const Byte* data, size_t size) {
        while (size) {
            if (!advance()) {
                failure = SZ_ERROR_CRC;
                return false;
            }
            if (left == 0) return true;  // bytes past the block's last file are not anybody's
            const size_t take = static_cast<size_t>(std::min<UInt64>(left, size));
            crc = CrcUpdate(crc, data, take);
            if (!Deliver(files[current], data, take, left)) return false;
            left -= take;
            data += take;
            size -= take;
        }
        return true;
    };
    SRes res = SZ_OK;
    try {
        res = un7z::DecodeBlock(db_, folder, input_, decodeThreads_, sink, figures_);
    } catch (const std::bad_alloc&) {
        res = SZ_ERROR_MEM;
    }
    if (failure != SZ_OK) res = failure;
    if (res == SZ_OK && !advance()) res = SZ_ERROR_CRC;
    if (res == SZ_OK && (current + 1 != files.size() || left != 0)) res = SZ_ERROR_FAIL;  // files past the block
    if (res == SZ_OK && !currentMatches()) res = SZ_ERROR_CRC;
    // A stop asked for by the calling thread is no failure of the archive.
    {
        pym::SlimGuard lock(mutex_);
        if (stop_) return SZ_ERROR_WRITE;
    }
    if (res == SZ_OK) Finish(files[current], SZ_OK);
    return res;
}

// `left` counts the file's bytes still to come, these included.
bool Run::Deliver(UInt32 index, const Byte* data, size_t size, UInt64 left) {
    pym::SlimGuard lock(mutex_);
    Slot& slot = slots_[index];
    while (size) {
        room_.Wait(lock, [&] { return stop_ || slot.discard || held_ < kHeldLimit; });
        if (stop_) return false;
        if (slot.discard) return true;
        if (slot.filling.capacity() == 0) {
            lock.unlock();
            std::vector<Byte> piece;
            piece.reserve(static_cast<size_t>(std::min<UInt64>(kChunk, left)));
            lock.lock();
            slot.filling = std::move(piece);
        }
        const size_t take = std::min(size, slot.filling.capacity() - slot.filling.size());
        slot.filling.insert(slot.filling.end(), data, data + take);
        held_ += take;
        data += take;
        size -= take;
        left -= take;
        if (slot.filling.size() == slot.filling.capacity()) {
            slot.ready.push_back(std::move(slot.filling));
            slot.filling = std::vector<Byte>();
            data_.NotifyAll();
        }
    }
    return true;
}

void Run::Finish(UInt32 index, SRes status) {
    pym::SlimGuard lock(mutex_);
    Slot& slot = slots_[index];
    if (!slot.filling.empty()) slot.ready.push_back(std::move(slot.filling));
    slot.filling = std::vector<Byte>();
    slot.status = status;
    slot.complete = true;
    data_.NotifyAll();
    outcome_.NotifyAll();
}

// ---- writers ----

void Run::WriterLoop() {
    for (;;) {
        UInt32 index = 0;
        std::wstring path;
        {
            pym::SlimGuard lock(mutex_);
            work_.Wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            index = queue_.front();
            queue_.pop_front();
            path = paths_[index];
        }
        try {
            WriteEntry(index, path);
        } catch (const std::bad_alloc&) {
            SetOutcome(index, Outcome::WriteFailed, ERROR_NOT_ENOUGH_MEMORY);
        }
    }
}

void Run::WriteEntry(UInt32 index, const std::wstring& path) {
    pym::UniqueFile file;
    if (!un7z::OpenOutput(path, journal_, file)) {
        SetOutcome(index, Outcome::CreateFailed, GetLastError());
        return;
    }
    const Outcome outcome = WriteSlot(index, file.get());
    if (outcome != Outcome::Written) {
        SetOutcome(index, outcome, outcome == Outcome::WriteFailed ? GetLastError() : 0);
        return;
    }
    un7z::SetTimeAndAttributes(file.get(), db_, index);
    if (!CloseHandle(file.release()) && GetLastError() != 0) {
        SetOutcome(index, Outcome::WriteFailed, GetLastError());
        return;
    }
    SetOutcome(index, Outcome::Written);
}

// Writes the file's pieces as they arrive; each written piece makes room for the decoder.
Outcome Run::WriteSlot(UInt32 index, HANDLE file) {
    Slot& slot = slots_[index];
    for (;;) {
        std::vector<Byte> piece;
        {
            pym::SlimGuard lock(mutex_);
            data_.Wait(lock, [&] { return stop_ || !slot.ready.empty() || slot.complete; });
            if (stop_) return Outcome::Stopped;
            if (slot.ready.empty()) return slot.status == SZ_OK ? Outcome::Written : Outcome::DecodeFailed;
            piece = std::move(slot.ready.front());
            slot.ready.pop_front();
        }
        const bool written = un7z::WriteAll(file, piece.data(), piece.size());
        const DWORD error = GetLastError();
        {
            pym::SlimGuard lock(mutex_);
            held_ -= piece.size();
            room_.NotifyOne();
        }
        if (!written) {
            SetLastError(error);
            return Outcome::WriteFailed;
        }
    }
}

void Run::SetOutcome(UInt32 index, Outcome outcome, uint32_t error) {
    pym::SlimGuard lock(mutex_);
    slots_[index].outcome = outcome;
    slots_[index].error = error;
    outcome_.NotifyOne();
}

// ---- calling thread ----

// Folders are made here, in archive order; files go to a writer (or wait for this thread when there is none).
void Run::Dispatch(UInt32 index) {
    if (options_.decodeOnly) {
        if (!SzArEx_IsDir(&db_, index)) Discard(index);
        return;
    }
    std::wstring path = dest_ + L'\\' + EntryName(db_, index);
    folders_->Walk(path, dest_.size() + 1);
    if (SzArEx_IsDir(&db_, index)) {
        folders_->Make(path);
        return;
    }
    pym::SlimGuard lock(mutex_);
    paths_[index] = std::move(path);
    if (writers_ > 0) {
        queue_.push_back(index);
        work_.NotifyOne();
    }
}

void Run::Discard(UInt32 index) {
    pym::SlimGuard lock(mutex_);
    Slot& slot = slots_[index];
    slot.discard = true;
    for (const auto& piece : slot.ready) held_ -= piece.size();
    held_ -= slot.filling.size();
    slot.ready.clear();
    slot.filling = std::vector<Byte>();
    room_.NotifyOne();
}

int Fail(ExtractReport& report, int status, ExtractCause cause, const std::wstring& entry, uint32_t win32 = 0) {
    report.cause = cause;
    report.entry = entry;
    report.win32 = win32;
    return status;
}

// Waits for the entry's outcome and acts on it: the callbacks and the create decision run here, in order.
// Returns -1 to go on with the next entry, else the run's final status.
int Run::Complete(UInt32 index, const OnFileExtracted& onFileExtracted, const OnCreateFailed& onCreateFailed,
                  ExtractReport& report) {
    if (SzArEx_IsDir(&db_, index)) return -1;
    Slot& slot = slots_[index];
    if (options_.decodeOnly) {
        pym::SlimGuard lock(mutex_);
        outcome_.Wait(lock, [&] { return slot.complete; });
        if (slot.status != SZ_OK) return Fail(report, slot.status, CauseOf(slot.status), EntryName(db_, index));
        return -1;
    }
    std::wstring path;
    if (writers_ == 0) {
        path = paths_[index];
        WriteEntry(index, path);
    }
    Outcome outcome;
    uint32_t error;
    {
        pym::SlimGuard lock(mutex_);
        outcome_.Wait(lock, [&] { return slot.outcome != Outcome::Pending; });
        outcome = slot.outcome;
        error = slot.error;
        path = paths_[index];
    }
    const auto createFailed = [&] {
        return Fail(report, kExtractFailed, ExtractCause::Create, EntryName(db_, index), error);
    };
    if (outcome == Outcome::CreateFailed) {
        if (!onCreateFailed) return createFailed();
        // The decision may move the file away (out of reach of a rollback): a copy is kept until the end.
        journal_.KeepCopy(path);
        const int32_t decision = onCreateFailed(path, error);
        folders_->Forget();
        if (decision == 1) {
            journal_.DropCopy(path);
            Discard(index);
            return -1;
        }
        if (decision != 0) {
            journal_.DropCopy(path);
            return createFailed();
        }
        SetOutcome(index, Outcome::Pending);
        WriteEntry(index, path);
        pym::SlimGuard lock(mutex_);
        outcome = slot.outcome;
        error = slot.error;
        if (outcome == Outcome::CreateFailed) return createFailed();
    }
    switch (outcome) {
        case Outcome::Written:
            if (onFileExtracted) {
                onFileExtracted(path);
                folders_->Forget();
            }
            return -1;
        case Outcome::DecodeFailed: return Fail(report, slot.status, CauseOf(slot.status), EntryName(db_, index));
        default: return Fail(report, kExtractFailed, ExtractCause::Write, EntryName(db_, index), error);
    }
}

void Run::StopAndJoin() {
    {
        pym::SlimGuard lock(mutex_);
        stop_ = true;
        for (pym::SlimCondition* c : {&room_, &work_, &data_, &outcome_}) c->NotifyAll();
    }
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

// The processors this process may run on (a process limited to some cores must not start a thread for each).
unsigned MachineThreads() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++count;
    if (count == 0) count = std::thread::hardware_concurrency();
    return count ? count : 1;
}

int Run::Extract(const OnFileExtracted& onFileExtracted, const OnCreateFailed& onCreateFailed, ExtractReport& report) {
    // A small archive is written by the calling thread alone: threads would cost more than they save.
    const bool small = db_.NumFiles == 0 || (db_.NumFiles <= 16 && db_.UnpackPositions[db_.NumFiles] <= (4u << 20));
    // One writer more than the cores: a writer spends much of its time waiting for the system to create a file,
    // and the extra one keeps a core busy meanwhile (two cores: 10 % faster with three writers than with two).
    writers_ = options_.writers ? options_.writers : small ? 0 : std::min(MachineThreads() + 1, 4u);
    if (options_.decodeOnly) writers_ = 0;
    decodeThreads_ = options_.decodeThreads ? options_.decodeThreads : std::min(MachineThreads(), 4u);
    paths_.resize(db_.NumFiles);
    folders_ = std::make_unique<un7z::FolderWalk>(journal_);
    for (UInt32 i = 0; i < db_.NumFiles; ++i)
        if (db_.FileToFolder[i] == kNoFolder) slots_[i].complete = true;  // empty and no bytes to wait for

    threads_.emplace_back([this] {
        try {
            DecodeAll();
        } catch (...) {
            FinishRemaining(SZ_ERROR_MEM);  // nothing may leave the thread
        }
    });
    for (unsigned w = 0; w < writers_; ++w) threads_.emplace_back([this] { WriterLoop(); });

    int status = 0;
    UInt32 dispatched = 0;
    for (UInt32 i = 0; i < db_.NumFiles; ++i) {
        while (dispatched < db_.NumFiles && dispatched - i < kDispatchAhead &&
               (!ordered_[dispatched] || dispatched == i))
            Dispatch(dispatched++);
        const int result = Complete(i, onFileExtracted, onCreateFailed, report);
        if (result >= 0) {
            status = result;
            break;
        }
    }
    StopAndJoin();
    report.decodeThreads = figures_.threads;
    report.dictionary = figures_.window;
    return status;
}

}  // namespace

void CMemInStream_Init(CMemInStream* stream, const void* data, UInt32 size) {
    stream->vt.Read = MemRead;
    stream->vt.Seek = MemSeek;
    stream->data = static_cast<const Byte*>(data);
    stream->size = size;
    stream->pos = 0;
}

void CMemInStream_InitExchanged(CMemInStream* stream, const void* data, UInt32 size) {
    CMemInStream_Init(stream, data, size);
    stream->vt.Read = ExchangedRead;
}

bool IsReservedEntryName(const std::wstring& name) { return AnyComponent(name, IsDeviceName); }

bool IsContainedEntryName(const std::wstring& name) {
    if (name.empty() || name.front() == L'/' || name.front() == L'\\') return false;  // absolute, UNC, "\\?\"
    if (name.find(L':') != std::wstring::npos) return false;                          // drive letters, streams
    return !AnyComponent(name, IsDotsOnly);
}

std::wstring DescribeFailure(const ExtractReport& report) {
    std::wstring text;
    switch (report.cause) {
        case ExtractCause::None: return L"";
        case ExtractCause::NotAnArchive: text = L"not a 7z archive"; break;
        case ExtractCause::Unsupported: text = L"unsupported method"; break;
        case ExtractCause::Crc: text = L"CRC mismatch"; break;
        case ExtractCause::Memory: text = L"out of memory"; break;
        case ExtractCause::Data: text = L"damaged data"; break;
        case ExtractCause::Truncated: text = L"truncated archive"; break;
        case ExtractCause::Name: text = L"name refused by the traversal check"; break;
        case ExtractCause::Device: text = L"name refused as a device name"; break;
        case ExtractCause::Clash: text = L"name refused as both a file and a folder"; break;
        case ExtractCause::Create: text = L"cannot create"; break;
        case ExtractCause::Write: text = L"write failed"; break;
    }
    if (!report.entry.empty()) text += L" in \"" + report.entry + L"\"";
    if (report.win32) text += L" (Win32 error " + std::to_wstring(report.win32) + L")";
    return text;
}

int Extract7zToFolder(ISeekInStreamPtr stream, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
                      const OnCreateFailed& onCreateFailed) {
    return Extract7zToFolder(stream, dest, onFileExtracted, onCreateFailed, ExtractOptions{}, nullptr);
}

int Extract7zToFolder(ISeekInStreamPtr stream, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
                      const OnCreateFailed& onCreateFailed, const ExtractOptions& options, ExtractReport* out) {
    ExtractReport scratch;
    ExtractReport& report = out ? *out : scratch;
    report = ExtractReport{};
    try {
        CrcGenerateTable();
        Archive archive(stream);
        const SRes opened = SzArEx_Open(&archive.db, &archive.look.vt, &kHeapAlloc, &kHeapAlloc);
        if (opened != SZ_OK) return Fail(report, opened, CauseOf(opened), L"");
        // Every name is checked before anything is written: a hostile archive leaves no file behind.
        const NameCheck names = CheckNames(archive.db);
        if (names.cause != ExtractCause::None) return Fail(report, kExtractFailed, names.cause, names.refused);
        // What a failed run wrote goes again, and what it replaced comes back (the journal's destructor does the
        // same when an allocation failure ends the run); so does what a run killed before its end kept here.
        ExtractJournal journal(dest);
        if (!options.decodeOnly) journal.Recover();
        const un7z::ArchiveInput input = InputOf(stream);
        int status = 0;
        {
            Run run(archive.db, input, dest, options, journal, names.ordered);
            status = run.Extract(onFileExtracted, onCreateFailed, report);
        }
        if (status == 0)
            journal.Commit();
        else
            journal.Rollback();
        return status;
    } catch (const std::bad_alloc&) {
        return Fail(report, SZ_ERROR_MEM, ExtractCause::Memory, report.entry);
    } catch (const std::system_error&) {
        return Fail(report, SZ_ERROR_THREAD, ExtractCause::Memory, report.entry);
    }
}

bool LongestEntryNames(ISeekInStreamPtr stream, EntryNameLengths& lengths) {
    lengths = EntryNameLengths{};
    try {
        CrcGenerateTable();
        Archive archive(stream);
        if (SzArEx_Open(&archive.db, &archive.look.vt, &kHeapAlloc, &kHeapAlloc) != SZ_OK) return false;
        EntryNameLengths found;
        for (UInt32 i = 0; i < archive.db.NumFiles; ++i) {
            const std::wstring name = EntryName(archive.db, i);
            if (SzArEx_IsDir(&archive.db, i)) {
                found.folder = std::max(found.folder, name.size());
                continue;
            }
            found.file = std::max(found.file, name.size());
            const size_t cut = name.find_last_of(L"\\/");
            if (cut != std::wstring::npos) found.folder = std::max(found.folder, cut);
        }
        lengths = found;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
