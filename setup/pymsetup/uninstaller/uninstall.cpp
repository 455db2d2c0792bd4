// Uninstall.exe: hands the run over to a private copy in the temp folder, which runs the two uninstall scripts.
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "commandline.h"
#include "debugtrace.h"
#include "edition.h"
#include "feedbackdialog.h"
#include "handles.h"
#include "paths.h"
#include "librarycopies.h"
#include "privatefolder.h"
#include "safefile.h"
#include "pymscriptengine.h"
#include "scripthooks.h"
#include "singleinstance.h"
#include "systemtext.h"
#include "textconv.h"
#include "unattended.h"
#include "uninstalloptions.h"
#include "uninstallwindow.h"
#include "baselog.h"

using pym::DebugTrace;

namespace {

constexpr wchar_t kSettingsChunk[] = L"Uninst.dar0";
constexpr wchar_t kScriptChunk[] = L"Uninst.dar1";
constexpr wchar_t kDigestSuffix[] = L".sha256";  // the install's record of a chunk's SHA-256, beside it
using pym::EditionText;
using pym::edition::Text;
constexpr DWORD kFirstProcessWait = 30000;

bool g_silent = false;
std::wstring g_privateFolder;  // the copy's own folder, removed however the run ends
bool g_firstWaits = false;     // the first process waits for the copy, and removes its folder once it has ended

// The uninstaller's boxes have no owner window: brought to the front and kept above other windows, so that none
// waits unseen behind the window the user started the uninstall from. Without an owner, system-modal means the
// same as MB_TOPMOST (WS_EX_TOPMOST, nothing else is disabled); Wine honours only the former.
int ShowBox(const std::wstring& text, const std::wstring& caption, UINT type) {
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type | MB_SETFOREGROUND | MB_TOPMOST | MB_SYSTEMMODAL);
}

// A failure the user must hear of: a box, or only the trace and the log when silent.
int Fail(int code, const std::wstring& text) {
    DebugTrace(L"%ls", text.c_str());
    PYM_LOG_ERROR("{}", pym::WideToAnsi(text));
    if (!g_silent) ShowBox(text, Text(EditionText::UninstallerCaption), MB_OK | MB_ICONERROR);
    return code;
}

// A failure after which the uninstaller cannot go on: the text, then the sentence that says so.
int FailHere(int code, EditionText id, std::initializer_list<std::wstring> values) {
    return Fail(code, Text(id, values) + Text(EditionText::CannotContinue));
}

// A script error ends the run with its own code, so that a caller never takes it for a finished uninstall.
void RemoveFolderNowOrAtRestart(const std::wstring& folder);
void RemoveOwnFolder();

void ReportScriptError(const std::wstring& report) {
    DebugTrace(L"%ls", report.c_str());
    PYM_LOG_ERROR("script error: {}", pym::WideToAnsi(report));
    if (!g_silent) ShowBox(report, Text(EditionText::ScriptErrorCaption), MB_ICONERROR | MB_OK);
    RemoveOwnFolder();
    ExitProcess(kScriptError);
}

// Both scripts and the digests the install recorded for them, the order in which they are looked for.
std::vector<std::wstring> ChunkFiles() {
    std::vector<std::wstring> names;
    for (const wchar_t* name : {kSettingsChunk, kScriptChunk}) {
        names.emplace_back(name);
        names.push_back(name + std::wstring(kDigestSuffix));
    }
    return names;
}

// Deletes what can go now; the rest, the folder and the running program itself go at the next restart.
void RemoveFolderNowOrAtRestart(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    pym::UniqueFindHandle find(FindFirstFileW(pym::JoinPath(folder, L"*").c_str(), &entry));
    for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &entry) != FALSE) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // A link is left alone, now and at the restart: deleting it could remove what it points to.
        const std::wstring path = pym::JoinPath(folder, entry.cFileName);
        if (pym::DeletePlainFile(folder, entry.cFileName) == pym::Deletion::kInUse) DeleteAtRestart(path);
    }
    find.reset();
    if (!RemoveDirectoryW(folder.c_str())) DeleteAtRestart(folder);
}

// The copy's running program can go only once it has ended: a first process that waits for it removes the folder
// then; otherwise the program and the folder are left for the next restart.
void RemoveOwnFolder() {
    if (!g_privateFolder.empty() && !g_firstWaits) RemoveFolderNowOrAtRestart(g_privateFolder);
}

// Where the copy puts the program of the first process that waits for it: out of the install folder, into the
// copy's folder, which that process removes when the copy has ended.
std::wstring WaitingProgramAside(const std::wstring& folder) { return pym::JoinPath(folder, L"Uninstall.first"); }

// The first process: a private folder with copies of the program and its scripts, and the copy started from it,
// so that nothing runs from the install folder while it is removed.
int HandOver(const std::wstring& self, const std::vector<std::wstring>& arguments, const UninstallOptions& options) {
    const std::wstring installDir = pym::ParentFolder(self);
    const std::vector<std::wstring> chunkFiles = ChunkFiles();
    for (const std::wstring& name : chunkFiles) {
        const std::wstring path = pym::JoinPath(installDir, name);
        if (!pym::PathExists(path)) return FailHere(kBadInput, EditionText::MissingFile, {path});
    }
    std::wstring folder;
    if (!CreatePrivateFolder(pym::edition::UninstallFolderPrefix(), folder))
        return FailHere(kBadInput, EditionText::NoTempFolder, {});
    const std::wstring copy = pym::JoinPath(folder, PathFindFileNameW(self.c_str()));
    bool copied = CopyFileW(self.c_str(), copy.c_str(), TRUE) != FALSE;
    for (const std::wstring& name : chunkFiles)
        copied =
            copied && CopyFileW(pym::JoinPath(installDir, name).c_str(), pym::JoinPath(folder, name).c_str(), TRUE);

    const std::wstring slash = L"/";
    std::vector<std::wstring> line = {copy, slash + kOptionInstallDir, installDir};
    if (!options.wait) line.insert(line.end(), {slash + kOptionAfterPid, std::to_wstring(GetCurrentProcessId())});
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::wstring commandLine = pym::JoinCommandLine(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    pym::UniqueProcessInformation started;
    if (!copied || !CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &startup, started.put())) {
        const DWORD error = GetLastError();
        RemoveFolderNowOrAtRestart(folder);
        return FailHere(kBadInput, EditionText::CannotStart, {std::to_wstring(error)});
    }
    if (!options.wait) return kDone;
    // Waiting from outside the install folder: only the program file itself is still in use there.
    SetCurrentDirectoryW(folder.c_str());
    WaitForSingleObject(started.process(), INFINITE);
    DWORD code = kScriptError;
    GetExitCodeProcess(started.process(), &code);
    // Only this running program, moved into the copy's folder, and that folder are left for the next restart.
    SetCurrentDirectoryW(pym::ParentFolder(folder).c_str());
    RemoveFolderNowOrAtRestart(folder);
    return static_cast<int>(code);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    const pym::UniqueFile in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return in && pym::ReadWholeFile(in.get(), bytes);
}

// Runs one chunk file; a missing or unreadable file, or one that is no chunk, ends the run with a message. A chunk
// that differs from its recorded digest is never loaded (Lua's undump crashes on damaged bytecode) and ends the
// run like a script error, before anything is removed.
int RunChunk(const std::wstring& folder, const wchar_t* name) {
    const std::wstring path = pym::JoinPath(folder, name);
    std::string bytes, digest;
    if (!ReadWholeFile(path, bytes)) return FailHere(kBadInput, EditionText::MissingFile, {path});
    if (!ReadWholeFile(path + kDigestSuffix, digest))
        return FailHere(kBadInput, EditionText::MissingFile, {path + kDigestSuffix});
    if (!PymScriptEngine::ChunkMatchesDigest(bytes.data(), bytes.size(), name, digest.data(), digest.size()))
        return FailHere(kScriptError, EditionText::DamagedData, {path});
    if (!PymScriptEngine::GetInstance().DoBufferLua(bytes.data(), bytes.size(), pym::WideToAnsi(name).c_str()))
        return FailHere(kBadInput, EditionText::DamagedData, {path});
    return kDone;
}

// The start-with-Windows entry the install made, when it still starts a program of the removed folder.
void RemoveStartupEntry(const std::wstring& installDir) {
    constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const wchar_t* const kValue = pym::edition::StartupValueName().c_str();
    wchar_t command[1024] = {};
    DWORD size = sizeof command;
    if (installDir.empty() ||
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValue, RRF_RT_REG_SZ, nullptr, command, &size) != ERROR_SUCCESS)
        return;
    const std::wstring start = L"\"" + installDir + L"\\";
    if (_wcsnicmp(command, start.c_str(), start.size()) != 0) return;  // someone else's entry of that name stays
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValue);
    PYM_LOG_INFO("start-with-Windows entry removed");
}

// Only a folder the first process made for this run counts as the copy's own: a program copied anywhere else and
// started with /InstallDir by hand never removes the files of the folder it runs from.
bool IsOwnPrivateFolder(const std::wstring& folder) {
    return IsPrivateFolderName(pym::edition::UninstallFolderPrefix(), folder);
}

// An install of the product: its uninstall scripts lie in the folder and the uninstall entry names it (the
// current user's for a per-user edition, the machine's otherwise).
bool IsProductInstall(const std::wstring& folder, const std::wstring& uninstallKey) {
    for (const wchar_t* name : {kSettingsChunk, kScriptChunk}) {
        if (!pym::PathExists(pym::JoinPath(folder, name))) return false;
    }
    wchar_t location[MAX_PATH * 2] = {};
    DWORD size = sizeof location;
    const HKEY root = pym::edition::PerUser() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (uninstallKey.empty() || RegGetValueW(root, uninstallKey.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr,
                                             location, &size) != ERROR_SUCCESS)
        return false;
    return _wcsicmp(pym::WithoutTrailingSeparators(location, 3).c_str(),
                    pym::WithoutTrailingSeparators(folder, 3).c_str()) == 0;
}

// The copy's folder goes on every way out of the run; a program run in place leaves its folder to the script.
struct PrivateFolderRemoval {
    ~PrivateFolderRemoval() { RemoveOwnFolder(); }
};

// The removal's two steps, in the order the hooks run, for the window (on its thread) and for the boxes alike.
class ProductRemoval : public UninstallSteps {
public:
    ProductRemoval(const std::wstring& self, const UninstallOptions& options) : self_(self), options_(options) {}

    void Remove(bool clearUserData) override {
        PymScriptEngine& engine = PymScriptEngine::GetInstance();
        engine.Lock().SetGlobalBool("ClearUserData", clearUserData);
        // The waiting first process's program is in use but can be renamed: moved out, with a copy left in its
        // place (the means to uninstall go last), the install folder goes as a whole and nothing of it is left for
        // the restart. Across drives it stays, and the script moves it aside.
        if (g_firstWaits) {
            const std::wstring first = pym::JoinPath(options_.installDir, PathFindFileNameW(self_.c_str()));
            const std::wstring aside = WaitingProgramAside(g_privateFolder);
            if (MoveFileExW(first.c_str(), aside.c_str(), 0) && !CopyFileW(aside.c_str(), first.c_str(), TRUE))
                MoveFileExW(aside.c_str(), first.c_str(), 0);
        }
        hooks_.Call("PYMSE_OnUninstall");
        RemoveStartupEntry(engine.Lock().GetGlobalText("global_install_path"));
    }

    // Feedback given as options goes in whatever the person answered.
    void Finish(const Feedback* answers) override {
        PymScriptEngine& engine = PymScriptEngine::GetInstance();
        const Feedback given{options_.reasonId, options_.suggest, options_.contact};
        if (const Feedback* feedback = options_.feedback ? &given : answers) {
            engine.Lock().SetGlobalText("ReasonID", feedback->reasonId);
            engine.Lock().SetGlobalText("tbSuggest", feedback->suggest);
            engine.Lock().SetGlobalText("tbContact", feedback->contact);
            hooks_.Call("PYMSE_FeedBack");
        }
        // A running program cannot be deleted, only renamed: out of the way, the script's delete has nothing to ask.
        if (!g_privateFolder.empty()) MoveFileExW(self_.c_str(), (self_ + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
        hooks_.Call("PYMSE_AfterUnintall");
        PYM_LOG_INFO("uninstall finished");
    }

private:
    const std::wstring& self_;
    const UninstallOptions& options_;
    ScriptHooks hooks_;
};

// The copy: both scripts in one state, the hooks in their order, the questions in between.
int RunUninstall(const std::wstring& self, const UninstallOptions& options) {
    if (options.afterPid != 0) {
        const pym::UniqueHandle first(OpenProcess(SYNCHRONIZE, FALSE, options.afterPid));
        if (first) WaitForSingleObject(first.get(), kFirstProcessWait);
    }
    const std::wstring workDir = pym::ParentFolder(self);
    if (IsOwnPrivateFolder(workDir)) g_privateFolder = workDir;
    g_firstWaits = !g_privateFolder.empty() && options.wait && options.afterPid == 0;
    const PrivateFolderRemoval removal;
    // This process holds the uninstaller's marker by now; an installer of the product that runs is waited for.
    if (!pym::WaitUntilMarkerFree(pym::edition::InstanceName() + pym::kInstallMarkerSuffix, pym::kExclusionWaitMs))
        return Fail(kOtherInstance, Text(EditionText::InstallerRunning));
    if (!PathIsDirectoryW(options.installDir.c_str()))
        return FailHere(kBadInput, EditionText::NoInstallFolder, {options.installDir});

    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    PymScriptEngine::SetErrorReporter(ReportScriptError);
    RegisterLibraryCopies(engine.GetState(), g_privateFolder);
    // Run in place, the program takes the scripts of the folder it is to remove.
    const std::wstring chunkDir = g_privateFolder.empty() ? options.installDir : workDir;
    if (const int failed = RunChunk(chunkDir, kSettingsChunk)) return failed;
    // As in the installer: the edition's, set after the settings and before the uninstall script's first line.
    engine.Lock().SetGlobalText("global_install_scope", pym::edition::InstallScope());
    if (const int failed = RunChunk(chunkDir, kScriptChunk)) return failed;
    PYM_LOG_INFO("uninstalling from {}", pym::WideToAnsi(options.installDir));
    engine.Lock().SetGlobalText("global_install_path", options.installDir);
    engine.Lock().SetGlobalBool("ChkUserSetting", options.keepUserSetting);
    engine.Lock().SetGlobalBool("ClearUserData", options.clearUserData);
    // Only the private copy deletes itself; a program run from elsewhere is someone's file.
    engine.Lock().SetGlobalText("_Uninstall_Path",
                                g_privateFolder.empty() ? pym::JoinPath(options.installDir, L"Uninstall.exe") : self);

    ScriptHooks hooks;
    hooks.Call("PYMSE_BeforeInit");
    ReleaseLibraryCopies();  // the statistics library, if any, is loaded by now
    const std::wstring target = engine.Lock().GetGlobalText("global_install_path");
    if (!IsProductInstall(target, engine.Lock().GetGlobalText("global_uninst_sub_key")))
        return FailHere(kBadInput, EditionText::NotInstallFolder, {target});
    // The window when the settings ask for it and the skin has its views; otherwise, or silent, as before.
    ProductRemoval steps(self, options);
    UninstallUi ui;
    if (!g_silent) {
        ui = ReadUninstallUi();
        ui.askUserData = !options.clearUserData;
        ui.askFeedback = !options.feedback;
        const WindowEnd end = ui.useWindow ? RunUninstallWindow(ui, steps) : WindowEnd::kNoWindow;
        if (end != WindowEnd::kNoWindow) return end == WindowEnd::kCancelled ? kCancelled : kDone;
    }
    const std::wstring caption = Text(EditionText::UninstallCaption, {ui.productName});
    bool clearUserData = options.clearUserData;
    if (!g_silent && ui.confirm) {
        const std::wstring question = Text(EditionText::UninstallQuestion, {ui.productName});
        if (ShowBox(question, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
            PYM_LOG_INFO("cancelled");
            return kCancelled;
        }
        if (!options.clearUserData) {
            const std::wstring userData = Text(EditionText::UserDataQuestion, {ui.productName});
            clearUserData = ShowBox(userData, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        }
    }
    steps.Remove(clearUserData);
    Feedback feedback;
    const bool answered = !g_silent && !options.feedback && AskFeedback(ui.productName, feedback);
    steps.Finish(answered ? &feedback : nullptr);
    if (!g_silent) ShowBox(Text(EditionText::UninstallDone, {ui.productName}), caption, MB_OK | MB_ICONINFORMATION);
    return kDone;
}

std::wstring LogPath() { return pym::JoinPath(pym::TempFolder(), pym::edition::UninstallLogName() + L".log"); }

int Run() {
    // Without its edition the uninstaller knows neither the product's names nor its texts: it stops untouched.
    if (!pym::edition::Load()) return kBadInput;
    std::vector<std::wstring> arguments = pym::SplitCommandLine(GetCommandLineW());
    if (!arguments.empty()) arguments.erase(arguments.begin());
    const UninstallOptions options = ParseUninstallOptions(arguments);
    g_silent = options.silent;
    pym::SetUnattended(g_silent);  // the script's boxes (Lua_DeleteFile) as well
    if (!options.error.empty()) return Fail(kBadInput, Text(EditionText::UnknownArgument, {options.error}));

    pym::InstanceClaim instance = pym::ClaimSingleInstance(pym::edition::InstanceName() + pym::kUninstallMarkerSuffix);
    if (instance.otherInstance) return Fail(kOtherInstance, Text(EditionText::UninstallerRunning));
    const std::wstring self = pym::ModulePath();
    if (options.installDir.empty()) {
        instance.handle.reset();  // the copy takes the marker over
        return HandOver(self, arguments, options);
    }
    CBaseLog::GetInstance().InitLogger(LogPath());
    const pym::ComApartment com;
    return RunUninstall(self, options);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Run(); }
