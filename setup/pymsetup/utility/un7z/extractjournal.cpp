// The undo record of one extraction run: what it created and what it replaced, put back when the run fails.
#include "extractjournal.h"

ExtractJournal::~ExtractJournal() {
    if (!finished_) Rollback();
}

ExtractJournal::Entry* ExtractJournal::Find(const std::wstring& path) {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
        if (it->path == path) return &*it;
    return nullptr;
}

bool ExtractJournal::SetAside(const std::wstring& path, DWORD attributes) {
    const std::wstring side = SideName(path);
    if (!MoveFileExW(path.c_str(), side.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    files_.push_back({path, side, attributes, false});
    return true;
}

void ExtractJournal::KeepCopy(const std::wstring& path) {
    const std::wstring side = SideName(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (CopyFileW(path.c_str(), side.c_str(), FALSE)) files_.push_back({path, side, attributes, false});
}

void ExtractJournal::DropCopy(const std::wstring& path) {
    Entry* entry = Find(path);
    if (!entry || entry->created) return;
    DeleteFileW(entry->side.c_str());
    files_.erase(files_.begin() + (entry - files_.data()));
}

void ExtractJournal::FileCreated(const std::wstring& path) {
    Entry* entry = Find(path);
    if (entry && !entry->created) entry->created = true;
    else files_.push_back({path, L"", 0, true});
}

void ExtractJournal::FolderCreated(const std::wstring& path) { folders_.push_back(path); }

void ExtractJournal::Commit() {
    finished_ = true;
    for (const Entry& entry : files_)
        if (!entry.side.empty()) DeleteFileW(entry.side.c_str());
    files_.clear();
    folders_.clear();
}

void ExtractJournal::Rollback() {
    finished_ = true;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->created) {
            SetFileAttributesW(it->path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(it->path.c_str());
        }
        if (it->side.empty()) continue;
        if (MoveFileExW(it->side.c_str(), it->path.c_str(), MOVEFILE_REPLACE_EXISTING))
            SetFileAttributesW(it->path.c_str(), it->attributes);
    }
    // Newest first, so children go before their parents; a folder something else put files in stays.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    files_.clear();
    folders_.clear();
}
