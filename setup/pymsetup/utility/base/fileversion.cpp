// Version resources read with version.dll loaded from System32 at run time (it is not a KnownDLL).
#include "fileversion.h"

#include <vector>

#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"

namespace pym {

bool ReadFixedVersion(const std::wstring& path, VS_FIXEDFILEINFO& info) {
    // Never found beside the program: only the System32 copy is loaded.
    const UniqueModule version(LoadSystemLibrary(L"version.dll"));
    if (!version) return false;
    const auto getSize = GetProc<DWORD WINAPI(LPCWSTR, LPDWORD)>(version.get(), "GetFileVersionInfoSizeW");
    const auto getInfo = GetProc<BOOL WINAPI(LPCWSTR, DWORD, DWORD, LPVOID)>(version.get(), "GetFileVersionInfoW");
    const auto query = GetProc<BOOL WINAPI(LPCVOID, LPCWSTR, LPVOID*, PUINT)>(version.get(), "VerQueryValueW");
    if (!getSize || !getInfo || !query) return false;

    DWORD handle = 0;
    const DWORD size = getSize(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<BYTE> block(size + 1, 0);
    if (!getInfo(path.c_str(), 0, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!query(block.data(), L"\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO)) return false;
    info = *static_cast<const VS_FIXEDFILEINFO*>(value);
    return true;
}

}  // namespace pym
