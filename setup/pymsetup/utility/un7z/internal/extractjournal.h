// The undo record of one extraction run: what it created and what it replaced, put back when the run fails.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "slimsync.h"

// A failed run must leave no half-written file: every file it replaces is kept under a side name until the end,
// every file and folder it makes is noted. Commit drops the kept files; Rollback (also on destruction without a
// commit) removes what the run made and moves the kept files back. Safe to use from several threads at once.
class ExtractJournal {
public:
    ExtractJournal() = default;
    ExtractJournal(const ExtractJournal&) = delete;
    ExtractJournal& operator=(const ExtractJournal&) = delete;
    ~ExtractJournal();

    // Moves the existing file at path to its side name; false (with the last error set) when it cannot.
    bool SetAside(const std::wstring& path, DWORD attributes);
    // Copies the file at path to its side name, for a caller about to let someone else move it away; best effort.
    void KeepCopy(const std::wstring& path);
    // Forgets a copy kept for path that turned out not to be needed.
    void DropCopy(const std::wstring& path);
    // The run created the file at path.
    void FileCreated(const std::wstring& path);
    // The run created the folder at path.
    void FolderCreated(const std::wstring& path);

    void Commit();
    void Rollback();

    static std::wstring SideName(const std::wstring& path) { return path + L".pymold"; }

private:
    struct Entry {
        std::wstring path;
        std::wstring side;  // empty: nothing was there before
        DWORD attributes = 0;
        bool created = false;
    };
    Entry* Find(const std::wstring& path);
    void Add(Entry entry);

    pym::SlimLock mutex_;
    std::vector<Entry> files_;
    std::unordered_map<std::wstring, size_t> latest_;  // path -> its newest entry in files_
    std::vector<std::wstring> folders_;
    bool finished_ = false;
};
