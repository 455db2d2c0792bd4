// Copies of the statistics libraries in the private folder that nothing can change from the copy until the load.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"

struct lua_State;

// Copies held open for reading only, sharing nothing but reading: no process can write, replace, rename or delete
// them while they are held, and the loader can still map them.
class LibraryCopies {
public:
    // Copies each name from one folder to the other, holds every copy and checks that it is byte for byte its
    // source. False, with nothing of this call held, when any of them cannot be copied, held or matched.
    bool Copy(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& names);
    // Once the libraries are loaded the loader keeps the files mapped; the holds can go.
    void Release() { held_.clear(); }

private:
    std::vector<pym::UniqueFile> held_;
};

// Registers Lua_CopyLibraries(from, to, name, ...) -> boolean for the uninstall script; its copies stay held until
// ReleaseLibraryCopies. `to` must be `ownFolder` (the run's private folder; empty: none) or `from` itself.
void RegisterLibraryCopies(lua_State* L, const std::wstring& ownFolder);
void ReleaseLibraryCopies();
