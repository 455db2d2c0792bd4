// Statistics library copies that stay as the install folder has them until they are loaded.
#include "librarycopies.h"

#include <lauxlib.h>
#include <lua.h>

#include "debugtrace.h"
#include "nativeargs.h"
#include "paths.h"
#include "safefile.h"

namespace {

pym::UniqueFile OpenForReading(const std::wstring& path) {
    // Read sharing only: whoever else has the file open cannot write it, and no one can open it for writing or
    // deleting (a rename needs delete access) while this handle lives.
    return pym::UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes the copy through a handle that shares reading only and opens a reading handle on it before the writer
// closes: the file is never without a handle of ours that denies deleting, so from its creation on no one can
// rename, delete or replace it. The copy is a new file: whatever already lies at the name (a link another program
// put there) makes the copy fail, and nothing is written through it.
pym::UniqueFile WriteCopy(const std::wstring& folder, const std::wstring& name, const std::string& bytes) {
    const pym::UniqueFile writer = pym::CreateNewPlainFile(folder, name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    DWORD written = 0;
    if (!writer || (!bytes.empty() &&
                    (!WriteFile(writer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                     written != bytes.size())))
        return {};
    // The writer's own access must be shared by the reader for as long as both are open.
    return pym::UniqueFile(ReOpenFile(writer.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
}

// The copy held for reading only and byte for byte its source, or nothing.
pym::UniqueFile CopyAndHold(const std::wstring& from, const std::wstring& to, const std::wstring& name) {
    const std::wstring source = pym::JoinPath(from, name), target = pym::JoinPath(to, name);
    std::string original, copied;
    {
        const pym::UniqueFile in = OpenForReading(source);
        if (!in || !pym::ReadWholeFile(in.get(), original)) return {};
    }
    pym::UniqueFile held;
    if (_wcsicmp(source.c_str(), target.c_str()) == 0) {
        held = OpenForReading(target);  // run in place: the install folder's own file
    } else if (pym::UniqueFile reader = WriteCopy(to, name, original)) {
        // Narrowed to read sharing: a program that opened the copy for writing in the instant between the writer and
        // this hold makes it fail; one that wrote and closed again is seen by the comparison.
        held.reset(ReOpenFile(reader.get(), GENERIC_READ, FILE_SHARE_READ, 0));
    }
    if (!held || !pym::ReadWholeFile(held.get(), copied) || copied != original) return {};
    return held;
}

LibraryCopies g_copies;
std::wstring g_ownFolder;  // the run's private folder; empty when the program runs from anywhere else

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(pym::WithoutTrailingSeparators(a).c_str(), pym::WithoutTrailingSeparators(b).c_str()) == 0;
}

// Copies go only into the run's own private folder (or nowhere, run in place): a program started by hand from a
// user's folder must not write the libraries over whatever that folder holds.
int CopyLibraries(lua_State* L) {
    const std::wstring from = pym::ArgText(L, 1), to = pym::ArgText(L, 2);
    std::vector<std::wstring> names;
    for (int index = 3; index <= lua_gettop(L); ++index) names.push_back(pym::ArgText(L, index));
    const bool allowed = !to.empty() && (SameFolder(to, from) || (!g_ownFolder.empty() && SameFolder(to, g_ownFolder)));
    if (!allowed) pym::DebugTrace(L"library copies refused: %ls is not this run's own folder", to.c_str());
    lua_pushboolean(L, allowed && !from.empty() && !names.empty() && g_copies.Copy(from, to, names));
    return 1;
}

}  // namespace

bool LibraryCopies::Copy(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& names) {
    std::vector<pym::UniqueFile> held;
    for (const std::wstring& name : names) {
        pym::UniqueFile copy = CopyAndHold(from, to, name);
        if (!copy) return false;
        held.push_back(std::move(copy));
    }
    for (pym::UniqueFile& copy : held) held_.push_back(std::move(copy));
    return true;
}

void RegisterLibraryCopies(lua_State* L, const std::wstring& ownFolder) {
    g_ownFolder = ownFolder;
    lua_register(L, "Lua_CopyLibraries", CopyLibraries);
}

void ReleaseLibraryCopies() { g_copies.Release(); }
