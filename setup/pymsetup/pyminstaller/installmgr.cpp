// The install manager's hook calls and the native steps tied to them.
#include "installmgr.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "debugtrace.h"
#include "edition.h"
#include "paths.h"
#include "pymscriptengine.h"
#include "scriptglobals.h"
#include "safefile.h"
#include "systemtext.h"
#include "baselog.h"
#include "statmodule.h"

CInstallMgr& CInstallMgr::GetInstance() {
    static CInstallMgr instance;
    return instance;
}

void CInstallMgr::CallHook(const char* name) { hooks_.Call(name); }

void CInstallMgr::BeforeInit() { CallHook("PYMSE_BeforeInit"); }
void CInstallMgr::BeforeInstall() { CallHook("PYMSE_BeforeInstall"); }
void CInstallMgr::AfterComplete() { CallHook("PYMSE_AfterComplete"); }

void CInstallMgr::InstallExecute() {
    const ScriptGuard script = PymScriptEngine::GetInstance().Lock();
    CallHook("PYMSE_OnInstall");
    wchar_t library[MAX_PATH] = {};
    lstrcpynW(library, script.GetGlobalText(globals::kInstallPath).c_str(), MAX_PATH);
    PathAppendW(library, pym::edition::StatLibraryName().c_str());
    const bool started = CSingleT<StatModule>::Instance()->Init(pym::edition::ProductRegistryKey().c_str(),
                                                                pym::edition::StatDispatchHost().c_str(), library);
    PYM_LOG_INFO("StatModule Init:{}", started);
}

void CInstallMgr::BeforeComplete() {
    const ScriptGuard script = PymScriptEngine::GetInstance().Lock();
    CallHook("PYMSE_BeforeComplete");
    CreateSearchFolderMarker();
}

namespace {

// The program's own file name.
std::wstring ProgramFileName() { return pym::FileNameOf(pym::ModulePath()); }

}  // namespace

void CreateSearchFolderMarker() {
    if (ProgramFileName().find(L"@ung") == std::wstring::npos) return;
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
        FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        GetTempPathW(MAX_PATH, folder);
    PathAppendW(folder, pym::edition::HelperFolder().c_str());
    PathAddBackslashW(folder);
    if (PathFileExistsW(folder)) return;
    // The user's own folders: the missing part is made only below a folder with no link on its way, so that a link
    // another program put there never makes this process create a folder elsewhere.
    std::wstring existing = pym::WithoutTrailingSeparators(folder, 3);
    while (!existing.empty() && !PathFileExistsW(existing.c_str())) existing = pym::ParentFolder(existing);
    if (pym::LinkFreeFolder(existing).empty()) return;
    SHCreateDirectoryExW(nullptr, folder, nullptr);
}
