// Opening and deleting in a folder other programs can write: the opened file is checked before it is used.
#include "safefile.h"

#include "paths.h"

namespace pym {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path the system hands out into a string, growing the buffer as it asks.
template <typename Call>
std::wstring GrownPath(Call call) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD units = call(path.data(), static_cast<DWORD>(path.size()));
        if (units == 0) return {};
        if (units < path.size()) {
            path.resize(units);
            return path;
        }
        path.resize(units + 1);
    }
}

std::wstring FinalPath(HANDLE handle) {
    return GrownPath([handle](wchar_t* buffer, DWORD units) {
        return GetFinalPathNameByHandleW(handle, buffer, units, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// "\\?\C:\a" -> "C:\a", "\\?\UNC\server\share" -> "\\server\share".
std::wstring WithoutLongPrefix(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

// The name itself, never what a link there points to (on Windows; Wine follows unix links all the same).
UniqueFile OpenAtName(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return UniqueFile(CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

UniqueFile Refused() {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return {};
}

}  // namespace

std::wstring LinkFreeFolder(const std::wstring& folder) {
    const UniqueFile handle(
        CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return {};
    const std::wstring resolved = FinalPath(handle.get());
    const std::wstring named =
        GrownPath([&folder](wchar_t* buffer, DWORD units) { return GetLongPathNameW(folder.c_str(), buffer, units); });
    // Short (8.3) names and letter case are no link; any other difference is one.
    if (resolved.empty() || named.empty() ||
        !SameText(WithoutTrailingSeparators(WithoutLongPrefix(resolved), 3), WithoutTrailingSeparators(named, 3)))
        return {};
    return resolved;
}

bool IsPlainFileAt(HANDLE file, const std::wstring& folder, const std::wstring& name) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (folder.empty() || !GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes | tag.FileAttributes) & kNotPlain || tag.ReparseTag != 0 || info.nNumberOfLinks != 1)
        return false;
    return SameText(FinalPath(file), JoinPath(folder, name));
}

UniqueFile OpenPlainFileForAppend(const std::wstring& folder, const std::wstring& name) {
    const std::wstring resolved = LinkFreeFolder(folder);
    if (resolved.empty()) return Refused();
    constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    const std::wstring path = JoinPath(folder, name);
    // A new file first: creating never goes through anything that exists at the name, a dangling link included.
    UniqueFile file = OpenAtName(path, kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    if (!file && GetLastError() == ERROR_FILE_EXISTS)
        file = OpenAtName(path, kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) return Refused();
    return IsPlainFileAt(file.get(), resolved, name) ? std::move(file) : Refused();
}

UniqueFile CreateNewPlainFile(const std::wstring& folder, const std::wstring& name, DWORD access, DWORD share) {
    const std::wstring resolved = LinkFreeFolder(folder);
    if (resolved.empty()) return Refused();
    UniqueFile file = OpenAtName(JoinPath(folder, name), access | FILE_READ_ATTRIBUTES, share, CREATE_NEW);
    // Made elsewhere (the folder changed since it was checked): an empty file, given up.
    if (!file || IsPlainFileAt(file.get(), resolved, name)) return file;
    return Refused();
}

Deletion DeletePlainFile(const std::wstring& folder, const std::wstring& name) {
    const std::wstring path = JoinPath(folder, name);
    // Folders open too, to be told apart from files that cannot be opened now.
    const UniqueFile file =
        OpenAtName(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!file) {
        // Nothing at the name, or under Wine a link to nothing (shown as absent, and left alone).
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Deletion::kGone : Deletion::kInUse;
    }
    if (!IsPlainFileAt(file.get(), LinkFreeFolder(folder), name)) return Deletion::kRefused;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition)
               ? Deletion::kGone
               : Deletion::kInUse;
}

bool ReadWholeFile(HANDLE file, std::string& bytes) {
    constexpr LONGLONG kLimit = 256 * 1024 * 1024;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > kLimit) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return bytes.empty() ||
           (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
}

}  // namespace pym
