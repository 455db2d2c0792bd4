// The folder rules: what a folder must be to take the installation, the fixed folder name.
#include "installfolder.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <optional>

#include "debugtrace.h"
#include "edition.h"
#include "ownresource.h"
#include "paths.h"
#include "pymscriptengine.h"
#include "scriptglobals.h"
#include "textconv.h"
#include "baselog.h"

std::wstring ApplyFixedFolderName(const std::wstring& value) {
    if (EndsInFixedFolderName(value)) return value;
    if (value.size() >= MAX_PATH) return {};  // truncated it would name another folder
    wchar_t path[MAX_PATH] = {};
    lstrcpynW(path, value.c_str(), MAX_PATH);
    if (!PathAppendW(path, pym::edition::InstallFolderName().c_str())) return {};
    return path;
}

bool EndsInFixedFolderName(const std::wstring& value) {
    return pym::EndsWithName(value, pym::edition::InstallFolderName());
}

namespace {

// CreateDirectory refuses a folder path of more units than this, room for an 8.3 name being kept below MAX_PATH.
constexpr size_t kLongestFolder = MAX_PATH - 13;
constexpr size_t kLongestFile = MAX_PATH - 1;

bool IsFullPath(const std::wstring& path) {
    return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && path[2] == L'\\';
}

// Windows drops a trailing dot or space of a name: "Apps." and "Apps " would be "Apps" (and "." or ".." are none).
bool HasDroppedEnding(const std::wstring& path) {
    size_t start = 3;
    while (start < path.size()) {
        const size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
        if (end > start && (path[end - 1] == L'.' || path[end - 1] == L' ')) return true;
        start = end + 1;
    }
    return false;
}

// The nearest part of the path that exists must be a folder; the drive root at least must exist.
FolderRefusal CheckExisting(std::wstring path) {
    for (;;) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return attributes & FILE_ATTRIBUTE_DIRECTORY ? FolderRefusal::None : FolderRefusal::NotAFolder;
        if (path.size() <= 3) return FolderRefusal::NoDrive;
        path = pym::WithoutTrailingSeparators(pym::ParentFolder(path), 3);
    }
}

// The installer's own payload's longest names (zero when it carries none or it cannot be read).
EntryNameLengths PayloadNameLengths() {
    EntryNameLengths lengths;
    const std::optional<pym::ResourceView> payload = pym::OwnResource(L"_7Z", L"APP.7Z");
    if (!payload || !payload->bytes) return lengths;
    CMemInStream input;
    CMemInStream_InitExchanged(&input, payload->bytes, payload->size);
    LongestEntryNames(&input.vt, lengths);
    return lengths;
}

}  // namespace

FolderRefusal CheckInstallFolder(const std::wstring& folder, const EntryNameLengths& payload) {
    if (!IsFullPath(folder)) return FolderRefusal::NotFullPath;
    const std::wstring path = pym::WithoutTrailingSeparators(folder, 3);
    if (path.size() == 3) return FolderRefusal::DriveRoot;
    if (HasDroppedEnding(path)) return FolderRefusal::BadName;
    // Below the folder: its entries, each after one separator.
    if (path.size() > kLongestFolder || (payload.folder && path.size() + 1 + payload.folder > kLongestFolder) ||
        (payload.file && path.size() + 1 + payload.file > kLongestFile))
        return FolderRefusal::TooLong;
    return CheckExisting(path);
}

FolderRefusal CheckInstallFolder(const std::wstring& folder) {
    const FolderRefusal refusal = CheckInstallFolder(folder, PayloadNameLengths());
    if (refusal == FolderRefusal::None) return refusal;
    pym::DebugTrace(L"invalid install path: \"%ls\" (%ls)", folder.c_str(), DescribeRefusal(refusal));
    PYM_LOG_ERROR("invalid install path: \"{}\" ({})", pym::WideToAnsi(folder),
                  pym::WideToAnsi(DescribeRefusal(refusal)));
    return refusal;
}

const wchar_t* DescribeRefusal(FolderRefusal refusal) {
    switch (refusal) {
        case FolderRefusal::None: return L"usable";
        case FolderRefusal::NotFullPath: return L"no full path with a drive letter";
        case FolderRefusal::DriveRoot: return L"a drive root";
        case FolderRefusal::BadName: return L"a name ending in a dot or a space";
        case FolderRefusal::NotAFolder: return L"a file, not a folder";
        case FolderRefusal::NoDrive: return L"a drive the machine does not have";
        case FolderRefusal::TooLong: return L"too long for the payload's paths";
    }
    return L"";
}

bool IsInstalledFolder(const std::wstring& folder) {
    std::wstring installed;
    {
        const ScriptGuard script = PymScriptEngine::GetInstance().Lock();
        installed = script.GetGlobalText(globals::kInstalledFolder);
    }
    return !installed.empty() &&
           pym::SameName(pym::WithoutTrailingSeparators(folder, 3), pym::WithoutTrailingSeparators(installed, 3));
}
