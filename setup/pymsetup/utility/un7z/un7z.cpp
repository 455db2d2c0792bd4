// The 7z extraction driver over the LZMA SDK decoder: block cache, folder walk, create decisions, times, attributes.
#include "un7z.h"

#include <windows.h>

#include <7z.h>
#include <7zCrc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "extractjournal.h"
#include "handles.h"

namespace {

constexpr size_t kLookBufferSize = 16 * 1024;
constexpr DWORD kWriteChunk = 0x400000;
// Attribute bits a file may be given; archives from other systems carry extra bits (for example Unix modes).
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void* HeapAllocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void HeapRelease(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc kHeap = {HeapAllocate, HeapRelease};

SRes MemRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
    auto* stream = Z7_CONTAINER_FROM_VTBL_CONST(p, CMemInStream, vt);
    auto* self = const_cast<CMemInStream*>(stream);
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

// Everything one run owns, released on every way out.
struct Run {
    CSzArEx db;
    CLookToRead2 look;
    std::vector<Byte> lookBuffer;
    UInt32 blockIndex = 0xFFFFFFFF;
    Byte* block = nullptr;
    size_t blockSize = 0;

    explicit Run(ISeekInStreamPtr stream) : lookBuffer(kLookBufferSize) {
        LookToRead2_CreateVTable(&look, False);
        look.buf = lookBuffer.data();
        look.bufSize = lookBuffer.size();
        look.realStream = stream;
        LookToRead2_INIT(&look);
        SzArEx_Init(&db);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        ISzAlloc_Free(&kHeap, block);
        SzArEx_Free(&db, &kHeap);
    }
};

std::wstring EntryName(const CSzArEx& db, UInt32 index) {
    const size_t units = SzArEx_GetFileNameUtf16(&db, index, nullptr);  // terminator included
    std::vector<UInt16> name(units ? units : 1, 0);
    SzArEx_GetFileNameUtf16(&db, index, name.data());
    return std::wstring(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(units ? units - 1 : 0));
}

bool IsDotsOnly(const std::wstring& component) {
    // Windows drops trailing dots and spaces, so ". ." and "..." can name the parent too.
    size_t dots = 0;
    for (wchar_t c : component) {
        if (c == L'.') ++dots;
        else if (c != L' ') return false;
    }
    return dots >= 2;
}

// Creates the file, asking the caller what to do when that fails; sets the running status.
enum class Create { Written, Skip, Abort };

// An existing file must take writing before it is set aside: a held file refuses here, as its create would, and
// goes to the caller's decision. A read-only one is made writable first (it is overwritten like any other).
bool CanReplace(const std::wstring& path, DWORD attributes) {
    for (int round = 0; round < 2; ++round) {
        pym::UniqueFile probe(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe) return true;
        if (round > 0 || GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) break;
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return false;
}

bool OpenOutput(const std::wstring& path, ExtractJournal& journal, pym::UniqueFile& file) {
    const DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!CanReplace(path, existing) || !journal.SetAside(path, existing)) return false;
    }
    file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    journal.FileCreated(path);
    return true;
}

Create Decide(const std::wstring& path, const OnCreateFailed& onCreateFailed, ExtractJournal& journal,
              pym::UniqueFile& file, int& status) {
    // The decision may move the file away (out of reach of a rollback): a copy is kept until the end.
    journal.KeepCopy(path);
    switch (onCreateFailed(path, static_cast<uint32_t>(status))) {
        case 0:
            if (OpenOutput(path, journal, file)) {
                status = 0;
                return Create::Written;
            }
            status = static_cast<int>(GetLastError());
            break;
        case 1:
            status = 0;  // a skipped file never fails the run
            journal.DropCopy(path);
            return Create::Skip;
        default:
            break;
    }
    journal.DropCopy(path);
    return Create::Abort;
}

Create CreateOutput(const std::wstring& path, const OnCreateFailed& onCreateFailed, ExtractJournal& journal,
                    pym::UniqueFile& file, int& status, bool& calledBack) {
    if (OpenOutput(path, journal, file)) return Create::Written;
    status = static_cast<int>(GetLastError());
    if (!onCreateFailed) return Create::Abort;
    calledBack = true;
    return Decide(path, onCreateFailed, journal, file, status);
}

// Modification time and attributes through the open handle, in one call; zero fields change nothing.
void SetTimeAndAttributes(HANDLE file, const CSzArEx& db, UInt32 index) {
    FILE_BASIC_INFO info{};
    if (SzBitWithVals_Check(&db.MTime, index)) {
        info.LastWriteTime.LowPart = db.MTime.Vals[index].Low;
        info.LastWriteTime.HighPart = static_cast<LONG>(db.MTime.Vals[index].High);
    }
    if (SzBitWithVals_Check(&db.Attribs, index)) info.FileAttributes = db.Attribs.Vals[index] & kSettableAttributes;
    if (info.LastWriteTime.QuadPart || info.FileAttributes)
        SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

// Creates the parent folders of an entry at each '/', skipping those the previous entry already made.
class FolderWalk {
public:
    explicit FolderWalk(ExtractJournal& journal) : journal_(journal) {}

    void Make(const std::wstring& folder) {
        if (CreateDirectoryW(folder.c_str(), nullptr)) journal_.FolderCreated(folder);
    }

    void Walk(std::wstring& path, size_t nameStart) {
        for (size_t at = nameStart; at < path.size(); ++at) {
            if (path[at] != L'/' && path[at] != L'\\') continue;  // names made on Windows use '\'
            path[at] = L'\\';
            const bool known = at < made_.size() && (made_[at] == L'\\') && made_.compare(0, at, path, 0, at) == 0;
            if (!known) {
                Make(path.substr(0, at));
            }
        }
        const size_t parent = path.rfind(L'\\');
        made_.assign(path, 0, parent == std::wstring::npos ? 0 : parent + 1);
    }
    // A callback may change the disk: walk every folder again.
    void Forget() { made_.clear(); }

private:
    ExtractJournal& journal_;
    std::wstring made_;  // the previous entry's parent folder, ending in '\'
};

bool WriteAll(HANDLE file, const Byte* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const size_t left = size - written;
        const DWORD chunk = left < kWriteChunk ? static_cast<DWORD>(left) : kWriteChunk;
        DWORD count = 0;
        if (!WriteFile(file, data + written, chunk, &count, nullptr)) return false;
        if (count == 0) break;
        written += count;
    }
    return written == size;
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

int Fail(ExtractReport& report, int status, ExtractCause cause, const std::wstring& entry, uint32_t win32 = 0) {
    report.cause = cause;
    report.entry = entry;
    report.win32 = win32;
    return status;
}

int ExtractAll(Run& run, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
               const OnCreateFailed& onCreateFailed, ExtractJournal& journal, ExtractReport& report) {
    const CSzArEx& db = run.db;
    // Every name is checked before anything is written: a hostile archive leaves no file behind.
    for (UInt32 i = 0; i < db.NumFiles; ++i)
        if (!IsContainedEntryName(EntryName(db, i)))
            return Fail(report, kExtractFailed, ExtractCause::Name, EntryName(db, i));

    int status = 0;
    std::wstring path;
    FolderWalk folders(journal);
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
        path = dest + L'\\' + EntryName(db, i);
        const bool isDir = SzArEx_IsDir(&db, i);
        size_t offset = 0;
        size_t size = 0;
        if (!isDir) {
            status = SzArEx_Extract(&db, &run.look.vt, i, &run.blockIndex, &run.block, &run.blockSize, &offset,
                                    &size, &kHeap, &kHeap);
            if (status != SZ_OK) return Fail(report, status, CauseOf(status), EntryName(db, i));
        }
        folders.Walk(path, dest.size() + 1);
        if (isDir) {
            folders.Make(path);
            continue;
        }

        pym::UniqueFile file;
        bool calledBack = false;
        const Create created = CreateOutput(path, onCreateFailed, journal, file, status, calledBack);
        if (calledBack) folders.Forget();
        if (created == Create::Skip) continue;
        if (created == Create::Abort)
            return Fail(report, kExtractFailed, ExtractCause::Create, EntryName(db, i), static_cast<uint32_t>(status));
        if (!WriteAll(file.get(), run.block + offset, size))
            return Fail(report, kExtractFailed, ExtractCause::Write, EntryName(db, i), GetLastError());
        SetTimeAndAttributes(file.get(), db, i);
        if (!CloseHandle(file.release()) && GetLastError() != 0)
            return Fail(report, kExtractFailed, ExtractCause::Write, EntryName(db, i), GetLastError());
        if (onFileExtracted) {
            onFileExtracted(path);
            folders.Forget();
        }
    }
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

bool IsContainedEntryName(const std::wstring& name) {
    if (name.empty() || name.front() == L'/' || name.front() == L'\\') return false;  // absolute, UNC, "\\?\"
    if (name.find(L':') != std::wstring::npos) return false;                        // drive letters, streams
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = name.size();
        if (IsDotsOnly(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

void CMemInStream_InitExchanged(CMemInStream* stream, const void* data, UInt32 size) {
    CMemInStream_Init(stream, data, size);
    stream->vt.Read = ExchangedRead;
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
                      const OnCreateFailed& onCreateFailed, const ExtractOptions&, ExtractReport* out) {
    ExtractReport scratch;
    ExtractReport& report = out ? *out : scratch;
    report = ExtractReport{};
    try {
        CrcGenerateTable();
        Run run(stream);
        const SRes opened = SzArEx_Open(&run.db, &run.look.vt, &kHeap, &kHeap);
        if (opened != SZ_OK) return Fail(report, opened, CauseOf(opened), L"");
        // What a failed run wrote goes again, and what it replaced comes back (the journal's destructor does the
        // same when an allocation failure ends the run).
        ExtractJournal journal;
        const int status = ExtractAll(run, dest, onFileExtracted, onCreateFailed, journal, report);
        if (status == 0) journal.Commit();
        else journal.Rollback();
        return status;
    } catch (const std::bad_alloc&) {
        return Fail(report, SZ_ERROR_MEM, ExtractCause::Memory, report.entry);
    }
}
