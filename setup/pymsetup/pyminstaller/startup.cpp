// Start-up sequence of the installer and its two run modes.
#include "startup.h"

#include <shlwapi.h>

#include <cwctype>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "debugtrace.h"
#include "dlginstall.h"
#include "dllsearch.h"
#include "getproc.h"
#include "httpclient.h"
#include "installmgr.h"
#include "ownresource.h"
#include "paths.h"
#include "pymscriptengine.h"
#include "safefile.h"
#include "singleinstance.h"
#include "textconv.h"
#include "unattended.h"
#include "velabaselog.h"
#include "velastatmodule.h"

using pym::DebugTrace;

namespace {

constexpr wchar_t kInstallWindowClass[] = L"CDlgInstall";

// The object this process created: the marker of this instance for the rest of its life.
pym::UniqueHandle g_instanceMarker;

// The skin archive of the window (resource ZIP/249); none after tracing why there is none.
std::optional<pym::ResourceView> LoadSkinArchive() {
    const std::optional<pym::ResourceView> skin = pym::OwnResource(L"ZIP", MAKEINTRESOURCEW(249));
    if (!skin) {
        PYM_TRACE_FAILURE(L"skin resource ZIP/249 not found.");
        return std::nullopt;
    }
    if (!pym::UsableResource(*skin)) return std::nullopt;
    return skin;
}

// Per-monitor DPI awareness through Shcore.dll when the system has it; a refusal (as under Wine) is harmless.
void DeclareDpiAwareness() {
    const pym::UniqueModule shcore(pym::LoadSystemLibrary(L"Shcore.dll"));
    const auto set = pym::GetProc<HRESULT WINAPI(int)>(shcore.get(), "SetProcessDpiAwareness");
    if (set) set(2);
}

void RunWindowMode(HINSTANCE instance, HWND listener, pym::ComApartment& com) {
    pym::uikit::SetInstance(instance);
    {
        const std::optional<pym::ResourceView> skin = LoadSkinArchive();
        if (!skin) return;
        pym::uikit::SetSkinArchive(skin->bytes, skin->size, "");  // copied
    }
    DeclareDpiAwareness();
    // libcurl's process-wide start (tens of milliseconds) runs beside the window's creation: nothing uses
    // libcurl before the message loop, which waits for it.
    std::optional<CurlGlobal> curl;
    std::thread curlStart;
    try {
        curlStart = std::thread([&curl] { curl.emplace(); });
    } catch (const std::system_error&) {
        curl.emplace();
    }
    auto window = std::make_unique<CDlgInstall>(listener);
    window->Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT);
    if (curlStart.joinable()) curlStart.join();
    pym::uikit::MessageLoop();
    pym::uikit::Term();
    CSingleT<VelaStatModule>::Instance()->Close();
    curl.reset();
    com.Uninitialize();
    window.reset();
}

}  // namespace

std::wstring BuildLogPath() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    std::wstring path(temp, length < MAX_PATH ? length : 0);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + pym::edition::kInstallLogName + L".log";
}

std::wstring ApplyFixedFolderName(const std::wstring& value) {
    const size_t n = wcslen(kFixedFolderName);
    const std::wstring tail = value.size() > n ? value.substr(value.size() - n) : value;
    if (tail == kFixedFolderName) return value;
    if (value.size() >= MAX_PATH) return {};  // truncated it would name another folder
    wchar_t path[MAX_PATH] = {};
    lstrcpynW(path, value.c_str(), MAX_PATH);
    if (!PathAppendW(path, kFixedFolderName)) return {};
    return path;
}

bool IsUsableInstallFolder(const std::wstring& folder) {
    return folder.size() >= 3 && folder.size() < MAX_PATH && iswalpha(folder[0]) && folder[1] == L':' &&
           folder[2] == L'\\';
}

HWND ParseListenerHandle(const std::wstring& value) {
    uint32_t number = 0;
    for (wchar_t c : value) {
        if (c < L'0' || c > L'9') break;
        number = number * 10 + static_cast<uint32_t>(c - L'0');
    }
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(number));
}

int LeadingInteger(const std::wstring& value) { return static_cast<int>(wcstol(value.c_str(), nullptr, 10)); }

AppInstanceCheck CreateAppInstance(const std::wstring& objectName, int number) {
    std::wstring name = number != 0 ? objectName + std::to_wstring(number) : objectName;
    if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
    DebugTrace(L" szObjectName = %ls ", name.c_str());

    pym::InstanceClaim claim = pym::ClaimSingleInstance(name);
    AppInstanceCheck result;
    result.otherInstance = claim.otherInstance;
    if (!claim.otherInstance) {
        g_instanceMarker = std::move(claim.handle);
        return result;
    }
    result.existing = std::move(claim.handle);
    if (HWND window = FindWindowW(kInstallWindowClass, nullptr)) SwitchToThisWindow(window, TRUE);
    return result;
}

void BringToFront(HWND window) {
    const DWORD self = GetCurrentThreadId();
    const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const bool attached = foreground != 0 && foreground != self && AttachThreadInput(self, foreground, TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    if (attached) AttachThreadInput(self, foreground, FALSE);
}

void NotifyListener(HWND listener) {
    constexpr UINT kListenerTimeout = 5000;
    if (!listener) return;  // no listener: the notice has nowhere to go
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(listener, kMsgInstallFinished, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kListenerTimeout,
                             &result))
        DebugTrace(L"listener window %p did not answer 3014 (error %lu)", static_cast<void*>(listener), GetLastError());
}

int RunSilentInstall(HWND listener, pym::ComApartment& com) {
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    CInstallMgr& manager = CInstallMgr::GetInstance();
    engine.SetGlobalBool("global_ss_install", true);
    DebugTrace(L"global_ss_install==true ~!\r\n");
    DebugTrace(L"start ss install!");
    const std::wstring folder = engine.GetGlobalText("global_install_path");
    if (!IsUsableInstallFolder(folder)) {
        DebugTrace(L"invalid install path: \"%ls\"", folder.c_str());
        PYM_LOG_ERROR("invalid install path: \"{}\"", pym::WideToAnsi(folder));
        return kExitInvalidFolder;
    }
    engine.SetGlobalText("InstallPath", folder);

    manager.BeforeInstall();
    manager.InstallExecute();
    manager.BeforeComplete();
    manager.AfterComplete();

    CSingleT<VelaStatModule>::Instance()->Close();
    NotifyListener(listener);
    com.Uninitialize();
    return kExitDone;
}

int RunInstaller(HINSTANCE instance) {
    const std::wstring logPath = BuildLogPath();
    // Never written by this program; a link of that name (someone else's) is left alone, and nothing in the temp
    // folder is left for the next restart to delete.
    pym::DeletePlainFile(pym::ParentFolder(logPath), pym::FileNameOf(logPath));
    CVelaBaseLog::GetInstance().InitLogger(logPath);

    CommandLineOptions options;
    options.Parse(GetCommandLineW());
    std::wstring value;
    // No one answers the boxes of a silent run, from the first script line on.
    pym::SetUnattended(options.Get(L"InstallSlience", value) && value == L"true");
    const HWND listener = options.Get(L"InstallListenWnd", value) ? ParseListenerHandle(value) : nullptr;

    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    if (!engine.DoResLua(L"LUA", L"GLOBAL_VAR.LUAC")) {
        DebugTrace(L"DoResLua failed, GLOBAL_VAR.LUAC");
        return kExitDamagedInstaller;
    }
    if (!engine.DoResLua(L"LUA", L"INSTSCRIPT.LUAC")) {
        DebugTrace(L"DoResLua failed, INSTSCRIPT.LUAC");
        return kExitDamagedInstaller;
    }
    // Never run here but copied for the uninstaller: a damaged one is refused before anything is installed.
    if (!engine.CheckResChunk(L"LUA", L"UNINSTSCRIPT.LUAC")) {
        DebugTrace(L"CheckResChunk failed, UNINSTSCRIPT.LUAC");
        return kExitDamagedInstaller;
    }

    const std::wstring mutexGuid = engine.GetGlobalText("global_install_mutex_guid");
    const bool customName = !mutexGuid.empty();
    AppInstanceCheck instanceCheck = CreateAppInstance(customName ? mutexGuid : pym::edition::kInstanceName,
                                                       customName ? 0 : engine.GetGlobalInt("global_app_id"));
    const bool silentOption = options.Get(L"InstallSlience", value);
    const std::wstring silentValue = value;
    if (instanceCheck.otherInstance && !silentOption) {
        DebugTrace(L"CreateAppInstance return true");
        return 0;
    }

    pym::ComApartment com;
    CInstallMgr::GetInstance().BeforeInit();

    bool silent = silentOption && silentValue == L"true";
    if (!silent && engine.GetGlobalBool("global_enable_ss_install")) silent = engine.GetGlobalBool("global_ss_install");
    pym::SetUnattended(silent);

    if (options.Get(L"InstallPath", value) && !value.empty()) {
        const std::wstring folder = ApplyFixedFolderName(value);
        if (!folder.empty()) {
            engine.SetGlobalText("global_install_path", folder);
        } else {  // never cut short: a silent run refuses the folder, the window keeps the script's folder
            DebugTrace(L"InstallPath does not fit in a path (%u characters)", static_cast<unsigned>(value.size()));
            if (silent) engine.SetGlobalText("global_install_path", L"");
        }
    }
    if (options.Get(L"InstallNormalWallPaper", value) && LeadingInteger(value) == 1)
        engine.SetGlobalBool("ShouldStartWithWindowsChk", true);

    if (silent) return RunSilentInstall(listener, com);
    RunWindowMode(instance, listener, com);
    return kExitDone;
}
