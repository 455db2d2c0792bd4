// The first view: filled from the script globals, the licence box and link, the folder picker, the install checks.
#include "dlginstall.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "debugtrace.h"
#include "edition.h"
#include "desktoplaunch.h"
#include "handles.h"
#include "paths.h"
#include "textconv.h"

using namespace pym::uikit;

namespace {

constexpr wchar_t kTraceRule[] = L"-----------------------------";

// The caption of the first view's error boxes.
const wchar_t* ErrorCaption() { return pym::edition::Text(pym::EditionText::ErrorCaption).c_str(); }

std::wstring TextOf(const ControlUI& control) { return pym::Utf8ToWide(control.GetText()); }
void SetTextOf(ControlUI& control, const std::wstring& text) { control.SetText(pym::WideToUtf8(text)); }

// The components of a path between '\' and '/' separators; empty ones (doubled or trailing separators) are none.
std::vector<std::wstring> Components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of(L"\\/", start);
        const size_t stop = end == std::wstring::npos ? path.size() : end;
        if (stop > start) parts.push_back(path.substr(start, stop - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return parts;
}

// Where the folder picker opens: the box's folder, else its parent, else the edition's programs folder (Program
// Files, or the user's own for a per-user edition).
std::wstring PickerStartFolder(const std::wstring& text) {
    if (!text.empty() && pym::PathExists(text)) return text;
    const size_t cut = text.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
        const std::wstring parent = text.substr(0, cut);
        if (!parent.empty() && pym::PathExists(parent)) return parent;
    }
    return pym::edition::ProgramsFolder();
}

// The shell item of a folder, for the picker's start; empty when the shell does not know the path.
void ShellItemOf(const std::wstring& folder, pym::ComPtr<IShellItem>& item) {
    ITEMIDLIST* raw = nullptr;
    if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, &raw, 0, nullptr))) return;
    const std::unique_ptr<ITEMIDLIST, pym::CoTaskMemDeleter> pidl(raw);
    SHCreateItemFromIDList(pidl.get(), IID_IShellItem, item.put_void());
}

// The folder the user picks in the system's folder dialog, owned by `owner`; empty when cancelled or failed.
std::wstring PickFolder(HWND owner, const std::wstring& start) {
    pym::ComPtr<IFileDialog> dialog;
    if (FAILED(
            CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void())))
        return {};
    pym::ComPtr<IShellItem> startItem;
    ShellItemOf(start, startItem);
    if (startItem) {
        dialog->SetDefaultFolder(startItem.get());
        dialog->SetFolder(startItem.get());
    }
    dialog->SetOptions(FOS_PICKFOLDERS);
    if (FAILED(dialog->Show(owner))) return {};
    pym::ComPtr<IShellItem> result;
    if (FAILED(dialog->GetResult(reinterpret_cast<IShellItem**>(result.put_void()))) || !result) return {};
    wchar_t* raw = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &raw)) || !raw) return {};
    const std::unique_ptr<wchar_t, pym::CoTaskMemDeleter> path(raw);
    return path.get();
}

// Drive letter and a folder that exists afterwards.
bool IsCreatableFolder(const std::wstring& path) {
    return PathGetDriveNumberW(path.c_str()) != -1 && EnsureFolder(path);
}

// Total free bytes of the volume the path starts with (0 when it cannot be read).
uint64_t FreeBytesOf(const std::wstring& path) {
    const std::wstring root = path.substr(0, 2) + L"\\";
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return 0;
    return free.QuadPart;
}

}  // namespace

void CDlgInstall::InitView() {
    if (!initView_ || !completeTitle_) return;
    if (settings_.partner) {
        initView_->SetBkImage(pym::WideToUtf8(pym::edition::Text(pym::EditionText::PartnerBackground)));
        SetTextOf(*completeTitle_, TextOf(*completeTitle_) + pym::edition::Text(pym::EditionText::PartnerLabel));
    }
    if (startupOption_) {
        startupOption_->SetVisible(settings_.startupOptionVisible);
        startupOption_->Selected(settings_.startupOptionChecked, true);
    }
    if (!pathBox_) return;
    std::wstring text = TextOf(*pathBox_);
    pym::DebugTrace(L"%ls", text.c_str());
    if (text.empty()) return;
    const size_t open = text.find(L'$');
    const size_t close = open == std::wstring::npos ? open : text.find(L'$', open + 1);
    if (close == std::wstring::npos) return;
    const std::wstring placeholder = text.substr(open, close - open + 1);
    const std::wstring name = placeholder.substr(1, placeholder.size() - 2);
    pym::DebugTrace(L"%ls", name.c_str());
    const std::wstring value = ReadPlaceholder(name);
    if (value.empty()) return;
    for (size_t at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    // The installed product's folder is shown as it is: the install goes over it, not into a folder below it.
    const std::wstring fixed = L"\\" + pym::edition::InstallFolderName();
    if (!IsInstalledFolder(text) && !pym::EndsWithName(text, fixed)) text += fixed;
    SetTextOf(*pathBox_, text);
    pym::DebugTrace(L"%ls", kTraceRule);
    pym::DebugTrace(L"%ls", text.c_str());
    pym::DebugTrace(L"%ls", kTraceRule);
}

void CDlgInstall::OnLicenceChanged(const Notification&) {
    if (!licenceOption_ || !installButton_) return;
    installButton_->SetEnabled(licenceOption_->IsSelected());
}

void CDlgInstall::OnBtnLicenceLink(const Notification&) {
    // The user's browser as the user, not as the elevated installer; the installer's own start when no shell answers.
    pym::OpenAsDesktopUser(settings_.licenceUrl, L"");
}

void CDlgInstall::OnBtnSelectPath(const Notification&) {
    if (!pathBox_) return;
    const std::wstring start = PickerStartFolder(TextOf(*pathBox_));
    pym::DebugTrace(L"%ls", start.c_str());
    const std::wstring chosen = PickFolder(GetHWND(), start);
    if (chosen.empty()) return;
    SetTextOf(*pathBox_, PickedInstallFolder(chosen, settings_.installBase));
}

void CDlgInstall::OnBtnInstall(const Notification&) {
    if (!pathBox_ || !initView_) return;
    // Checked, not made: the install makes the folder once PYMSE_BeforeInstall lets it go on.
    std::wstring path = TextOf(*pathBox_);
    const FolderRefusal refusal = session_.CheckFolder(path);
    if (refusal != FolderRefusal::None) {
        MessageBoxW(GetHWND(), FolderRefusalMessage(refusal).c_str(), ErrorCaption(), MB_ICONWARNING);
        return;
    }
    path = pym::WithoutTrailingSeparators(path, 3);
    InstallChoices choices{pathBox_->GetUserData(), path, {}};
    for (OptionUI* option : initView_->FindControlsOf<OptionUI>())
        choices.options.emplace_back(option->GetUserData(), option->IsSelected());
    WriteInstallChoices(choices);
    const std::wstring& backup = settings_.backupFolder;
    if (!backup.empty()) {
        pym::DebugTrace(L"backpath = %ls", backup.c_str());
        if (!IsCreatableFolder(backup)) {
            MessageBoxW(GetHWND(), pym::edition::Text(pym::EditionText::BackupFolderInvalid).c_str(), ErrorCaption(),
                        MB_ICONWARNING);
            return;
        }
    }
    const uint64_t neededBytes = ParseNeededBytes(settings_.neededSpace);
    if (FreeBytesOf(path) < neededBytes) {
        MessageBoxW(GetHWND(), DiskSpaceMessage(neededBytes).c_str(),
                    pym::edition::Text(pym::EditionText::NoticeCaption).c_str(), MB_ICONINFORMATION);
        return;
    }
    session_.Prepare();
    StartInstall();
}

std::wstring FolderRefusalMessage(FolderRefusal refusal) {
    return pym::edition::Text(refusal == FolderRefusal::TooLong ? pym::EditionText::FolderTooLong
                                                                : pym::EditionText::FolderInvalid);
}

bool EnsureFolder(const std::wstring& path) {
    const int result = SHCreateDirectory(nullptr, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

bool CheckDir(const std::wstring& chosen, const std::wstring& base) {
    pym::DebugTrace(L"CheckDir %ls, %ls", chosen.c_str(), base.c_str());
    const std::vector<std::wstring> tail = Components(base);
    const std::vector<std::wstring> parts = Components(chosen);
    if (parts.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), parts.end() - static_cast<std::ptrdiff_t>(tail.size()), pym::SameName);
}

std::wstring PickedInstallFolder(const std::wstring& chosen, const std::wstring& base) {
    if (CheckDir(chosen, base)) return chosen;
    const bool separated = !chosen.empty() && (chosen.back() == L'\\' || chosen.back() == L'/');
    return chosen + (separated ? L"" : L"\\") + base;
}

// As "%I64u" reads it (without the wide scanf): blanks skipped, a sign, the leading digits; none: 0.
uint64_t ParseNeededBytes(const std::wstring& text) { return std::wcstoull(text.c_str(), nullptr, 10); }

std::wstring DiskSpaceMessage(uint64_t neededBytes) {
    // Single precision, as the figure has always been computed.
    const float megabytes = static_cast<float>(neededBytes) / 1024 / 1024;
    wchar_t figure[64] = {};
    swprintf(figure, 64, L"%0.2f", static_cast<double>(megabytes));
    return pym::edition::Text(pym::EditionText::DiskSpace, {figure});
}
