// The undo record of one extraction run: what it created and what it replaced, put back when the run fails.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "handles.h"
#include "slimsync.h"

// A path as Windows compares names: separators '\', empty and "." components and trailing dots and spaces
// dropped, upper case as the file system folds it. Two paths with the same key name one file.
std::wstring FoldedPath(std::wstring_view path);

// A failed run must leave no half-written file: every file it replaces is kept under a side name until the end,
// every file and folder it makes is noted. Commit drops the kept files; Rollback (also on destruction without a
// commit) removes what the run made and moves the kept files back. Safe to use from several threads at once.
//
// Side names carry a marker of the run ("NAME.<marker>.pymold") and are taken exclusively, so they never meet a
// file that is already there. Before the first file is set aside the run creates its journal file in the
// destination ("<marker>.pymjournal", held open without sharing writes until the end) and appends a record
// for every kept file before keeping it: a run killed on the way leaves the journal, and the next run into the
// same folder (Recover) moves the kept files back and deletes it. A kept file that cannot go back then (its name
// is held) becomes this run's: dropped when the run writes that name and succeeds, put back otherwise; its
// journal stays until none of its files is left.
class ExtractJournal {
public:
    explicit ExtractJournal(std::wstring folder) : folder_(std::move(folder)) {}
    ExtractJournal(const ExtractJournal&) = delete;
    ExtractJournal& operator=(const ExtractJournal&) = delete;
    ~ExtractJournal();

    // Puts back the kept files of runs that ended without finishing (their journal no process holds any more);
    // before the run's first file.
    void Recover();

    // Moves the existing file at path to a side name (nothing to do when this run wrote it or already keeps its
    // original); false (with the last error set) when it cannot.
    bool SetAside(const std::wstring& path, DWORD attributes);
    // Copies the file at path to a side name, for a caller about to let someone else move it away; best effort.
    void KeepCopy(const std::wstring& path);
    // Forgets a copy kept for path that turned out not to be needed.
    void DropCopy(const std::wstring& path);
    // The run created the file at path.
    void FileCreated(const std::wstring& path);
    // The run created the folder at path.
    void FolderCreated(const std::wstring& path);

    void Commit();
    void Rollback();

private:
    struct Entry {
        std::wstring path;
        std::wstring side;  // empty: nothing of what was there is kept
        DWORD attributes = 0;
        bool created = false;    // the run wrote the file now at path
        bool copy = false;       // side is a copy (KeepCopy), the original stayed at path
        bool inherited = false;  // side was kept by a run that ended without finishing
    };
    // The journal file of such a run, held until this run ends.
    struct Inherited {
        pym::UniqueFile file;
        std::wstring path;
        bool keep = false;  // it names a kept file this run did not take over
    };
    Entry* Find(const std::wstring& path);
    // The entry of path, made when there is none.
    Entry& EntryOf(const std::wstring& path);
    // Notes in the journal file that path is about to be kept; the side name, empty on failure.
    std::wstring Record(const std::wstring& path, DWORD attributes);
    bool OpenJournal();
    void RecoverJournal(const std::wstring& name);
    // Closes and deletes the run's own journal file.
    void DropOwnJournal();
    // Closes the journal files, deleting them when nothing they name is left.
    void CloseJournals(bool remove);

    const std::wstring folder_;
    pym::SlimLock mutex_;
    std::vector<Entry> files_;
    std::unordered_map<std::wstring, size_t> byKey_;  // FoldedPath -> its entry in files_
    std::vector<std::wstring> folders_;
    std::vector<Inherited> inherited_;
    pym::UniqueFile journal_;
    std::wstring journalPath_;
    std::wstring marker_;
    bool finished_ = false;
};
