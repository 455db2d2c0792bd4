// Extraction of a 7z archive (in memory or on disk) into a folder, entry by entry, with per-file callbacks.
#pragma once

#include <7zTypes.h>

#include <cstdint>
#include <functional>
#include <string>

// A seekable input stream over a memory block that the caller owns.
struct CMemInStream {
    ISeekInStream vt;
    const Byte* data;
    UInt32 size;
    UInt32 pos;
};

// Fills the stream over the block, positioned at its first byte.
void CMemInStream_Init(CMemInStream* stream, const void* data, UInt32 size);

// The same over a block whose first two bytes are stored exchanged (the payload resource): read in place, the two
// bytes put back in order as they are read, the block itself never written.
void CMemInStream_InitExchanged(CMemInStream* stream, const void* data, UInt32 size);

// Called with the full path of each file written and closed.
using OnFileExtracted = std::function<void(const std::wstring& path)>;
// Called when an output file cannot be created: 0 retries once, 1 skips the entry, anything else aborts.
using OnCreateFailed = std::function<int32_t(const std::wstring& path, uint32_t error)>;

constexpr int kExtractFailed = 11;  // a file not created or written, or an entry name refused

// How a run does its work; the defaults suit an installation.
struct ExtractOptions {
    unsigned writers = 0;        // threads that create and write files; 0: chosen from the machine
    unsigned decodeThreads = 0;  // threads that decode a block made of independent parts; 0: chosen from the machine
    bool decodeOnly = false;     // decode and check every entry but create nothing (measurements)
};

// Why a run failed, for the caller's trace.
enum class ExtractCause {
    None,
    NotAnArchive,  // the signature or the archive's structure
    Unsupported,   // a method or version the decoder does not know
    Crc,           // a header, block or file check value does not match
    Memory,        // out of memory
    Data,          // the compressed data is damaged
    Truncated,     // the archive ends early
    Name,          // an entry name that would leave the destination
    Device,        // an entry name with a device name in it (NUL, CON, COM1 ... with any extension)
    Clash,         // an entry name that is both a file and a folder (as Windows compares names)
    Create,        // an output file could not be created (win32 holds the error)
    Write,         // writing or closing an output file failed (win32 holds the error)
};

// What a run found: the cause and entry of a failure, and figures of the decoding.
struct ExtractReport {
    ExtractCause cause = ExtractCause::None;
    std::wstring entry;          // the entry's name in the archive, when one is concerned
    uint32_t win32 = 0;          // the system's error code for Create and Write
    unsigned decodeThreads = 0;  // the most threads that decoded at once
    uint64_t dictionary = 0;     // the largest decoding window held at once, in bytes
};

// One line naming a failure's cause and entry, for the trace ("CRC mismatch in \"docs/a.txt\"").
std::wstring DescribeFailure(const ExtractReport& report);

// Unpacks every entry under the existing folder dest; 0 when every entry was handled.
int Extract7zToFolder(ISeekInStreamPtr stream, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
                      const OnCreateFailed& onCreateFailed);
int Extract7zToFolder(ISeekInStreamPtr stream, const std::wstring& dest, const OnFileExtracted& onFileExtracted,
                      const OnCreateFailed& onCreateFailed, const ExtractOptions& options, ExtractReport* report);

// The longest entry names of an archive in UTF-16 units: of a file entry, and of a folder (a folder entry, or the
// folder part of a file's name). Read from the archive's header alone: nothing is decoded or written.
struct EntryNameLengths {
    size_t file = 0;
    size_t folder = 0;
};
// False (and zero lengths) when the archive cannot be read.
bool LongestEntryNames(ISeekInStreamPtr stream, EntryNameLengths& lengths);

// True when an entry name (separators '/' or '\') stays inside the folder it is unpacked into.
bool IsContainedEntryName(const std::wstring& name);

// True when a component of an entry name is one Windows takes for a device: CON, PRN, AUX, NUL, COM0-9, LPT0-9
// (also with the superscript digits 1-3), CONIN$, CONOUT$, in any case, with any extension or trailing dots and
// spaces.
bool IsReservedEntryName(const std::wstring& name);
