// Output files of an extraction: create (setting aside what was there), write, time and attributes, parent folders.
#pragma once

#include <windows.h>

#include <7z.h>

#include <cstddef>
#include <string>

#include "extractjournal.h"
#include "handles.h"

namespace un7z {

// Creates the output file at path for writing; an existing file is first set aside in the journal (a read-only one
// made writable, a held one refused as its create would be). False with the last error set.
bool OpenOutput(const std::wstring& path, ExtractJournal& journal, pym::UniqueFile& file);

// Writes all bytes in pieces of at most 4 MiB; false when a write fails or stops short (the last error set).
bool WriteAll(HANDLE file, const Byte* data, size_t size);

// Modification time and attributes of entry `index` through the open handle, in one call.
void SetTimeAndAttributes(HANDLE file, const CSzArEx& db, UInt32 index);

// Creates the parent folders of an entry at each '/' or '\', skipping those the previous entry already made.
class FolderWalk {
public:
    explicit FolderWalk(ExtractJournal& journal) : journal_(journal) {}

    void Make(const std::wstring& folder);
    // Turns every separator of the name part (from nameStart) into '\' and creates the folders before them.
    void Walk(std::wstring& path, size_t nameStart);
    // A callback may change the disk: walk every folder again.
    void Forget() { made_.clear(); }

private:
    ExtractJournal& journal_;
    std::wstring made_;  // the previous entry's parent folder, ending in '\'
};

}  // namespace un7z
