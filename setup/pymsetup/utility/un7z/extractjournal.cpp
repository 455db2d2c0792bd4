// The undo record of one extraction run: what it created and what it replaced, put back when the run fails.
#include "extractjournal.h"

ExtractJournal::~ExtractJournal() {
    if (!finished_) Rollback();
}

ExtractJournal::Entry* ExtractJournal::Find(const std::wstring& path) {
    const auto it = latest_.find(path);
    return it == latest_.end() ? nullptr : &files_[it->second];
}

void ExtractJournal::Add(Entry entry) {
    latest_[entry.path] = files_.size();
    files_.push_back(std::move(entry));
}

bool ExtractJournal::SetAside(const std::wstring& path, DWORD attributes) {
    const std::wstring side = SideName(path);
    if (!MoveFileExW(path.c_str(), side.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    pym::SlimGuard lock(mutex_);
    Add({path, side, attributes, false});
    return true;
}

void ExtractJournal::KeepCopy(const std::wstring& path) {
    const std::wstring side = SideName(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!CopyFileW(path.c_str(), side.c_str(), FALSE)) return;
    pym::SlimGuard lock(mutex_);
    Add({path, side, attributes, false});
}

void ExtractJournal::DropCopy(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    Entry* entry = Find(path);
    if (!entry || entry->created || entry->side.empty()) return;
    DeleteFileW(entry->side.c_str());
    entry->side.clear();  // nothing to put back: the entry stays as a place holder
}

void ExtractJournal::FileCreated(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    Entry* entry = Find(path);
    if (entry && !entry->created)
        entry->created = true;
    else
        Add({path, L"", 0, true});
}

void ExtractJournal::FolderCreated(const std::wstring& path) {
    pym::SlimGuard lock(mutex_);
    folders_.push_back(path);
}

void ExtractJournal::Commit() {
    pym::SlimGuard lock(mutex_);
    finished_ = true;
    for (const Entry& entry : files_)
        if (!entry.side.empty()) DeleteFileW(entry.side.c_str());
    files_.clear();
    latest_.clear();
    folders_.clear();
}

void ExtractJournal::Rollback() {
    pym::SlimGuard lock(mutex_);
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
    latest_.clear();
    folders_.clear();
}
