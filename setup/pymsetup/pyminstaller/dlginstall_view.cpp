// The first view: filled from the script globals, the licence box and link, the folder picker, the install checks.
#include "dlginstall.h"

#include <mutex>

#include "installmgr.h"
#include "pymscriptengine.h"
#include "startup.h"

using namespace pym::uikit;

void CDlgInstall::InitView() {}
void CDlgInstall::OnLicenceChanged(const Notification&) {}
void CDlgInstall::OnBtnLicenceLink(const Notification&) {}
void CDlgInstall::OnBtnSelectPath(const Notification&) {}
void CDlgInstall::OnBtnInstall(const Notification&) {
    // Until the first view's checks are in: the folder the path box shows and the options' states, then the
    // install.
    {
        std::lock_guard<std::recursive_mutex> guard(CInstallMgr::GetInstance().Lock());
        PymScriptEngine& engine = PymScriptEngine::GetInstance();
        engine.SetGlobalText("InstallPath", ApplyFixedFolderName(engine.GetGlobalText("global_install_path")));
        for (ControlUI* c : FindControlsOfClass(initView_, "OptionUI"))
            engine.SetGlobalBool(c->GetUserData().c_str(), c->As<OptionUI>()->IsSelected());
    }
    CInstallMgr::GetInstance().BeforeInstall();
    StartInstall();
}
bool EnsureFolder(const std::wstring&) { return false; }
bool CheckDir(const std::wstring&, const std::wstring&) { return false; }
