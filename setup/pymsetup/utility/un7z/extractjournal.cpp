// The undo record of one extraction run: what it created and what it replaced, put back when the run fails.
#include "extractjournal.h"

#include <cwchar>
#include <cwctype>

#include "paths.h"
#include "un7z.h"

namespace {

constexpr wchar_t kJournalExtension[] = L".pymjournal";
constexpr wchar_t kJournalHeader[] = L"PymInstaller extraction journal 1";
constexpr size_t kMarkerDigits = 16;
constexpr size_t kAttributeDigits = 8;
constexpr LONGLONG kJournalLimit = 64ll << 20;  // a larger file is no journal of ours

std::wstring Hex(unsigned long long value, size_t digits) {
    std::wstring text(digits, L'0');
    for (size_t at = digits; at-- > 0; value >>= 4) text[at] = L"0123456789ABCDEF"[value & 15];
    return text;
}

std::wstring SideName(const std::wstring& path, const std::wstring& marker) {
    return path + L'.' + marker + L".pymold";
}

// "<16 hex digits>.pymjournal": the name a run gives its journal file.
bool IsJournalName(const std::wstring& name) {
    if (name.size() != kMarkerDigits + std::wcslen(kJournalExtension)) return false;
    for (size_t at = 0; at < kMarkerDigits; ++at)
        if (!std::iswxdigit(name[at])) return false;
    return FoldedPath(name.substr(kMarkerDigits)) == FoldedPath(kJournalExtension);
}

// Moves a kept file back over path (a read-only file there would refuse) with the attributes it had.
bool PutBack(const std::wstring& side, const std::wstring& path, DWORD attributes) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    SetFileAttributesW(path.c_str(), attributes);
    return true;
}

// Opens a journal file no process holds (a run that holds it is still going: false) and reads its records.
bool ReadJournal(const std::wstring& path, pym::UniqueFile& file, std::wstring& text) {
    file.reset(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > kJournalLimit || size.QuadPart % 2) return false;
    text.resize(static_cast<size_t>(size.QuadPart / 2));
    DWORD read = 0;
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    return ReadFile(file.get(), text.data(), bytes, &read, nullptr) && read == bytes;
}

}  // namespace

std::wstring FoldedPath(std::wstring_view path) {
    std::wstring key;
    key.reserve(path.size());
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find_first_of(L"/\\", start);
        if (end == std::wstring_view::npos) end = path.size();
        std::wstring_view part = path.substr(start, end - start);
        while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
        if (!part.empty()) {
            if (!key.empty()) key += L'\\';
            key.append(part);
        }
        start = end + 1;
    }
    // The invariant locale without linguistic casing folds as the file system does.
    if (!key.empty()) {
        const int units = static_cast<int>(key.size());
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), units, key.data(), units, nullptr, nullptr,
                      0);
    }
    return key;
}

ExtractJournal::~ExtractJournal() {
    if (!finished_) Rollback();
}

void ExtractJournal::Recover() {
    WIN32_FIND_DATAW found;
    pym::UniqueFindHandle find(
        FindFirstFileW(pym::JoinPath(folder_, std::wstring(L"*") + kJournalExtension).c_str(), &found));
    if (!find) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsJournalName(found.cFileName))
            RecoverJournal(found.cFileName);
    } while (FindNextFileW(find.get(), &found));
}

void ExtractJournal::RecoverJournal(const std::wstring& name) {
    Inherited journal{pym::UniqueFile(), pym::JoinPath(folder_, name), false};
    std::wstring text;
    if (!ReadJournal(journal.path, journal.file, text)) return;
    const std::wstring marker = name.substr(0, kMarkerDigits);
    const size_t headerEnd = text.find(L'\0');
    if (headerEnd == std::wstring::npos || text.compare(0, headerEnd, kJournalHeader) != 0) return;
    bool left = false;
    // Each record ends in a zero unit; one cut short by the kill has no kept file yet.
    for (size_t start = headerEnd + 1, end; (end = text.find(L'\0', start)) != std::wstring::npos; start = end + 1) {
        if (end - start <= kAttributeDigits) continue;
        const DWORD attributes = std::wcstoul(text.substr(start, kAttributeDigits).c_str(), nullptr, 16);
        const std::wstring kept = text.substr(start + kAttributeDigits, end - start - kAttributeDigits);
        if (!IsContainedEntryName(kept)) continue;
        const std::wstring path = pym::JoinPath(folder_, kept);
        const std::wstring side = SideName(path, marker);
        if (GetFileAttributesW(side.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // not kept, or back already
        if (PutBack(side, path, attributes)) continue;
        left = true;
        pym::SlimGuard lock(mutex_);
        Entry& entry = EntryOf(path);
        if (!entry.side.empty()) {
            journal.keep = true;  // another ended run kept that name too: both stay for a later run
            continue;
        }
        entry.side = side;
        entry.attributes = attributes;
        entry.inherited = true;
    }
    if (!left) {
        journal.file.reset();
        DeleteFileW(journal.path.c_str());
        return;
    }
    pym::SlimGuard lock(mutex_);
    inherited_.push_back(std::move(journal));
}

ExtractJournal::Entry* ExtractJournal::Find(const std::wstring& path) {
    const auto it = byKey_.find(FoldedPath(path));
    return it == byKey_.end() ? nullptr : &files_[it->second];
}

ExtractJournal::Entry& ExtractJournal::EntryOf(const std::wstring& path) {
    const auto [it, added] = byKey_.emplace(FoldedPath(path), files_.size());
    if (added) {
        files_.emplace_back();
        files_.back().path = path;
    }
    return files_[it->second];
}

bool ExtractJournal::OpenJournal() {
    const unsigned long long base = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) | GetTickCount();
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::wstring marker = Hex(base + attempt, kMarkerDigits);
        const std::wstring path = pym::JoinPath(folder_, marker + kJournalExtension);
        journal_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (journal_) {
            marker_ = marker;
            journalPath_ = path;
            const DWORD bytes = sizeof kJournalHeader;
            DWORD written = 0;
            if (WriteFile(journal_.get(), kJournalHeader, bytes, &written, nullptr) && written == bytes) return true;
            const DWORD error = GetLastError();
            DropOwnJournal();
            SetLastError(error);
            return false;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

void ExtractJournal::DropOwnJournal() {
    journal_.reset();
    if (!journalPath_.empty()) DeleteFileW(journalPath_.c_str());
    journalPath_.clear();
}

void ExtractJournal::CloseJournals(bool remove) {
    if (remove) DropOwnJournal();
    journal_.reset();
    for (Inherited& journal : inherited_) {
        journal.file.reset();
        if (remove && !journal.keep) DeleteFileW(journal.path.c_str());
    }
    inherited_.clear();
}

std::wstring ExtractJournal::Record(const std::wstring& path, DWORD attributes) {
    if (!journal_ && !OpenJournal()) return {};
    size_t start = path.compare(0, folder_.size(), folder_) == 0 ? folder_.size() : 0;
    while (start < path.size() && path[start] == L'\\') ++start;
    std::wstring record = Hex(attributes, kAttributeDigits) + path.substr(start);
    record.push_back(L'\0');
    const DWORD bytes = static_cast<DWORD>(record.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (!WriteFile(journal_.get(), record.data(), bytes, &written, nullptr)) return {};
    if (written != bytes) {
        SetLastError(ERROR_WRITE_FAULT);
        return {};
    }
    return SideName(path, marker_);
}

bool ExtractJournal::SetAside(const std::wstring& path, DWORD attributes) {
    std::wstring side;
    {
        pym::SlimGuard lock(mutex_);
        const Entry* entry = Find(path);
        if (entry && (entry->created || !entry->side.empty())) return true;  // the original is kept once
        side = Record(path, attributes);
        if (side.empty()) return false;
    }
    // Without replacing: a file of that name, whoever made it, stays as it is.
    if (!MoveFileExW(path.c_str(), side.c_str(), 0)) return false;
    pym::SlimGuard lock(mutex_);
    Entry& entry = EntryOf(path);
    entry.side = side;
    entry.attributes = attributes;
    entry.copy = false;
    return true;
}

void ExtractJournal::KeepCopy(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    std::wstring side;
    {
        pym::SlimGuard lock(mutex_);
        const Entry* entry = Find(path);
        if (entry && (entry->created || !entry->side.empty())) return;  // this run's own file, or kept already
        side = Record(path, attributes);
        if (side.empty()) return;
    }
    if (!CopyFileW(path.c_str(), side.c_str(), TRUE)) return;
    pym::SlimGuard lock(mutex_);
    Entry& entry = EntryOf(path);
    entry.side = side;
    entry.attributes = attributes;
    entry.copy = true;
}

void ExtractJournal::DropCopy(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    Entry* entry = Find(path);
    if (!entry || !entry->copy) return;
    DeleteFileW(entry->side.c_str());
    entry->side.clear();
    entry->copy = false;
}

void ExtractJournal::FileCreated(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    EntryOf(path).created = true;
}

void ExtractJournal::FolderCreated(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    folders_.push_back(path);
}

void ExtractJournal::Commit() {
    pym::SlimGuard lock(mutex_);
    finished_ = true;
    DropOwnJournal();  // first: a run killed from here on leaves nothing of its own to put back
    bool complete = true;
    for (const Entry& entry : files_) {
        if (entry.side.empty()) continue;
        if (entry.inherited && !entry.created) {
            // Kept by an ended run, never written by this one: the original still belongs at its name.
            if (!PutBack(entry.side, entry.path, entry.attributes)) complete = false;
            continue;
        }
        DeleteFileW(entry.side.c_str());
    }
    CloseJournals(complete);
    files_.clear();
    byKey_.clear();
    folders_.clear();
}

void ExtractJournal::Rollback() {
    pym::SlimGuard lock(mutex_);
    finished_ = true;
    bool complete = true;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->created) {
            SetFileAttributesW(it->path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(it->path.c_str());
        }
        if (it->side.empty()) continue;
        if (it->copy && !it->created) {
            // The run never wrote the path: the copy only fills it when the original was moved away.
            if (!MoveFileExW(it->side.c_str(), it->path.c_str(), 0)) DeleteFileW(it->side.c_str());
        } else if (!PutBack(it->side, it->path, it->attributes)) {
            complete = false;
        }
    }
    // Newest first, so children go before their parents; a folder something else put files in stays.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    CloseJournals(complete);  // what could not go back stays recorded for the next run
    files_.clear();
    byKey_.clear();
    folders_.clear();
}
