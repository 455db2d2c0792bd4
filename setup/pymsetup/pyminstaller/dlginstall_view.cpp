// The first view: filled from the script globals, the licence box and link, the folder picker, the install checks.
#include "dlginstall.h"

using namespace pym::uikit;

void CDlgInstall::InitView() {}
void CDlgInstall::OnLicenceChanged(const Notification&) {}
void CDlgInstall::OnBtnLicenceLink(const Notification&) {}
void CDlgInstall::OnBtnSelectPath(const Notification&) {}
void CDlgInstall::OnBtnInstall(const Notification&) {}
bool EnsureFolder(const std::wstring&) { return false; }
bool CheckDir(const std::wstring&, const std::wstring&) { return false; }
