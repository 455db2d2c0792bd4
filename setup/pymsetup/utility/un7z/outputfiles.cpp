// Output files of an extraction: create (setting aside what was there), write, time and attributes, parent folders.
#include "outputfiles.h"

namespace un7z {

namespace {

constexpr DWORD kWriteChunk = 0x400000;
// Attribute bits a file may be given; archives from other systems carry extra bits (for example Unix modes).
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE CreateForWriting(const std::wstring& path, DWORD disposition) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// An existing file must take writing before it is set aside: a held file refuses here, as its create would, and
// goes to the caller's decision. A read-only one is made writable first (it is overwritten like any other).
bool CanReplace(const std::wstring& path, DWORD attributes) {
    for (int round = 0; round < 2; ++round) {
        pym::UniqueFile probe(CreateForWriting(path, OPEN_EXISTING));
        if (probe) return true;
        if (round > 0 || GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) break;
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return false;
}

}  // namespace

bool OpenOutput(const std::wstring& path, ExtractJournal& journal, pym::UniqueFile& file) {
    // A fresh folder is the common case: one look-up of the name instead of an attribute query and a create.
    file.reset(CreateForWriting(path, CREATE_NEW));
    if (!file) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
        const DWORD existing = GetFileAttributesW(path.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
            if (!CanReplace(path, existing) || !journal.SetAside(path, existing)) return false;
        }
        file.reset(CreateForWriting(path, CREATE_ALWAYS));
        if (!file) return false;
    }
    journal.FileCreated(path);
    return true;
}

bool WriteAll(HANDLE file, const Byte* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const size_t left = size - written;
        const DWORD chunk = left < kWriteChunk ? static_cast<DWORD>(left) : kWriteChunk;
        DWORD count = 0;
        if (!WriteFile(file, data + written, chunk, &count, nullptr)) return false;
        if (count == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            break;
        }
        written += count;
    }
    return written == size;
}

// Zero fields change nothing.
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

void FolderWalk::Make(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) journal_.FolderCreated(folder);
}

void FolderWalk::Walk(std::wstring& path, size_t nameStart) {
    for (size_t at = nameStart; at < path.size(); ++at) {
        if (path[at] != L'/' && path[at] != L'\\') continue;  // names made on Windows use '\'
        path[at] = L'\\';
        const bool known = at < made_.size() && made_[at] == L'\\' && made_.compare(0, at, path, 0, at) == 0;
        if (!known) Make(path.substr(0, at));
    }
    const size_t parent = path.rfind(L'\\');
    made_.assign(path, 0, parent == std::wstring::npos ? 0 : parent + 1);
}

}  // namespace un7z
