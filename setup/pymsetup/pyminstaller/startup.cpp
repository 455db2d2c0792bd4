// Start-up sequence of the installer and the choice of its run mode.
#include "startup.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "debugtrace.h"
#include "edition.h"
#include "dlginstall.h"
#include "httpclient.h"
#include "installfolder.h"
#include "installmgr.h"
#include "joinedthread.h"
#include "ownresource.h"
#include "paths.h"
#include "pymscriptengine.h"
#include "scriptglobals.h"
#include "safefile.h"
#include "singleinstance.h"
#include "skin.h"
#include "skinarchive.h"
#include "systemtext.h"
#include "textconv.h"
#include "unattended.h"
#include "baselog.h"

using pym::DebugTrace;

namespace {

constexpr wchar_t kInstallWindowClass[] = L"CDlgInstall";

// The object this process created: the marker of this instance for the rest of its life.
pym::UniqueHandle g_instanceMarker;
// Held while this process may change the installation: an uninstall of the product waits for it, and it for one.
pym::UniqueHandle g_installMarker;

// The window's skin (resource ZIP/249, a zip with the layout `layoutPath` the window is built from) handed to the
// toolkit; false after tracing why there is none.
bool InstallSkin(const std::wstring& layoutPath) {
    const std::optional<pym::ResourceView> skin = pym::OwnResource(pym::kSkinType, MAKEINTRESOURCEW(pym::kSkinId));
    if (!skin) {
        PYM_TRACE_FAILURE(L"skin resource ZIP/249 not found.");
        return false;
    }
    if (!pym::UsableResource(*skin)) return false;
    // The window would make do with an empty layout: checked here, a damaged skin is told as such instead.
    pym::uikit::SkinArchive archive;
    pym::uikit::Skin layout;
    std::string error = "not a zip archive";
    if (!archive.Open(skin->bytes, skin->size) ||
        !pym::uikit::LoadSkin(archive, layout, error, pym::WideToUtf8(layoutPath)) ||
        !pym::uikit::SetSkinArchive(skin->bytes, skin->size, "")) {  // copied
        DebugTrace(L"skin damaged: %ls\r\n", pym::Utf8ToWide(error).c_str());
        PYM_LOG_ERROR("skin damaged: {}", error);
        return false;
    }
    return true;
}

// Under Wine the first window or COM apartment of a session starts the desktop process (a quarter of a second):
// it is asked for on a thread of its own as the process starts, beside the edition, the log and the scripts (no
// thread: the desktop comes with the first window).
class DesktopWarmUp {
public:
    DesktopWarmUp() {
        thread_.Start([] { GetDesktopWindow(); });
    }

private:
    pym::JoinedThread thread_;
};

// Without its skin the installer has no window to show anything in: the user learns that it is damaged.
void ReportDamagedInstaller() {
    const std::wstring product = PymScriptEngine::GetInstance().Lock().GetGlobalText(globals::kProductName);
    pym::AskUser(pym::edition::Text(pym::EditionText::DamagedInstaller),
                 pym::edition::Text(pym::EditionText::DamagedCaption, {product}), MB_OK | MB_ICONERROR);
}

int RunWindowMode(HINSTANCE instance, InstallSession& session) {
    pym::uikit::SetInstance(instance);
    auto window = std::make_unique<CDlgInstall>(session);
    if (!InstallSkin(window->GetSkinFile())) {
        ReportDamagedInstaller();
        return kExitDamagedInstaller;
    }
    // libcurl's process-wide start (tens of milliseconds) runs beside the window's creation: nothing uses
    // libcurl before the message loop, which waits for it.
    std::optional<CurlGlobal> curl;
    std::thread curlStart;
    try {
        curlStart = std::thread([&curl] { curl.emplace(); });
    } catch (const std::system_error&) {
        curl.emplace();
    }
    const bool created = window->Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) != nullptr;
    if (curlStart.joinable()) curlStart.join();
    if (created)
        pym::uikit::MessageLoop();
    else  // no window would ever end the loop
        DebugTrace(L"the install window could not be created (error %lu)\r\n", GetLastError());
    // The window waits for its install thread: nothing the thread uses goes before it has ended.
    window.reset();
    pym::uikit::Term();
    curl.reset();
    return created ? kExitDone : kExitDamagedInstaller;
}

}  // namespace

std::wstring BuildLogPath() {
    std::wstring path = pym::TempFolder();
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + pym::edition::InstallLogName() + L".log";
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

int RunSilentInstall(InstallSession& session) {
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    engine.Lock().SetGlobalBool(globals::kSilentInstall, true);
    DebugTrace(L"global_ss_install==true ~!\r\n");
    DebugTrace(L"start ss install!");
    const std::wstring folder = engine.Lock().GetGlobalText(globals::kInstallPath);
    if (session.CheckFolder(folder) != FolderRefusal::None) return kExitInvalidFolder;
    engine.Lock().SetGlobalText(globals::kSilentInstallPath, folder);

    session.Prepare();
    session.Run();
    session.Finish();
    return kExitDone;
}

int RunInstaller(HINSTANCE instance) {
    const DesktopWarmUp desktop;
    // Without its edition the installer knows neither its names nor its texts: nothing is done then.
    if (!pym::edition::Load()) return kExitDamagedInstaller;
    const std::wstring logPath = BuildLogPath();
    // Never written by this program; a link of that name (someone else's) is left alone, and nothing in the temp
    // folder is left for the next restart to delete.
    pym::DeletePlainFile(pym::ParentFolder(logPath), pym::FileNameOf(logPath));
    CBaseLog::GetInstance().InitLogger(logPath);

    CommandLineOptions options;
    options.Parse(GetCommandLineW(), pym::edition::NsisSwitches());
    const std::optional<std::wstring> silentOption = options.Find(kOptionInstallSilent);
    const bool silentAsked = silentOption && *silentOption == L"true";
    // No one answers the boxes of a silent run, from the first script line on.
    pym::SetUnattended(silentAsked);
    const std::optional<std::wstring> listenerOption = options.Find(kOptionListenWindow);
    const HWND listener = listenerOption ? ParseListenerHandle(*listenerOption) : nullptr;

    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    if (!engine.DoResLua(L"LUA", L"GLOBAL_VAR.LUAC")) {
        DebugTrace(L"DoResLua failed, GLOBAL_VAR.LUAC");
        return kExitDamagedInstaller;
    }
    // The edition decides whom it installs for, whatever the settings say: the install script sees it from its
    // first line on.
    engine.Lock().SetGlobalText(globals::kInstallScope, pym::edition::InstallScope());
    if (!engine.DoResLua(L"LUA", L"INSTSCRIPT.LUAC")) {
        DebugTrace(L"DoResLua failed, INSTSCRIPT.LUAC");
        return kExitDamagedInstaller;
    }
    // Never run here but copied for the uninstaller: a damaged one is refused before anything is installed.
    if (!engine.CheckResChunk(L"LUA", L"UNINSTSCRIPT.LUAC")) {
        DebugTrace(L"CheckResChunk failed, UNINSTSCRIPT.LUAC");
        return kExitDamagedInstaller;
    }

    const std::wstring mutexGuid = engine.Lock().GetGlobalText(globals::kInstallMutexGuid);
    const bool customName = !mutexGuid.empty();
    AppInstanceCheck instanceCheck = CreateAppInstance(customName ? mutexGuid : pym::edition::InstanceName(),
                                                       customName ? 0 : engine.Lock().GetGlobalInt(globals::kAppId));
    if (instanceCheck.otherInstance && !silentOption) {
        DebugTrace(L"CreateAppInstance return true");
        return kExitDone;
    }
    const std::wstring& instanceName = pym::edition::InstanceName();
    pym::InstanceClaim install = pym::ClaimMarkerWhenFree(
        instanceName + pym::kInstallMarkerSuffix, instanceName + pym::kUninstallMarkerSuffix, pym::kExclusionWaitMs);
    if (install.otherInstance) {
        DebugTrace(L"an uninstall of the product runs: nothing is installed");
        PYM_LOG_ERROR("an uninstall of the product runs: nothing is installed");
        pym::AskUser(pym::edition::Text(pym::EditionText::UninstallRunning),
                     pym::edition::Text(pym::EditionText::NoticeCaption), MB_OK | MB_ICONWARNING, IDOK);
        return kExitUninstallRuns;
    }
    g_installMarker = std::move(install.handle);

    pym::ComApartment com;
    InstallSession session(listener);
    const RunTidyUp tidyUp(session, com);
    CInstallMgr::GetInstance().BeforeInit();

    bool silent = silentAsked;
    if (!silent && engine.Lock().GetGlobalBool(globals::kEnableScriptSilent))
        silent = engine.Lock().GetGlobalBool(globals::kSilentInstall);
    pym::SetUnattended(silent);

    const std::optional<std::wstring> pathOption = options.Find(kOptionInstallPath);
    if (pathOption && !pathOption->empty()) {
        const std::wstring& value = *pathOption;
        // The installed product's folder is taken as it is: an install goes over it, never beside it.
        const std::wstring folder = IsInstalledFolder(value) ? value : ApplyFixedFolderName(value);
        if (!folder.empty()) {
            engine.Lock().SetGlobalText(globals::kInstallPath, folder);
        } else {  // never cut short: a silent run refuses the folder, the window keeps the script's folder
            DebugTrace(L"InstallPath does not fit in a path (%u characters)", static_cast<unsigned>(value.size()));
            if (silent) engine.Lock().SetGlobalText(globals::kInstallPath, L"");
        }
    }
    const std::optional<std::wstring> wallPaperOption = options.Find(kOptionNormalWallPaper);
    if (wallPaperOption && LeadingInteger(*wallPaperOption) == 1)
        engine.Lock().SetGlobalBool(globals::kStartWithWindowsChoice, true);

    if (silent) return RunSilentInstall(session);
    return RunWindowMode(instance, session);
}
