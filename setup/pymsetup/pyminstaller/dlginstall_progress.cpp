// The progress view and the completion: the install thread, the timers, the install number, the start.
#include "dlginstall.h"

using namespace pym::uikit;

void CDlgInstall::StartInstall() {}
unsigned __stdcall CDlgInstall::InstallThread(void*) { return 0; }
void CDlgInstall::OnInstallNumber(int) {}
void CDlgInstall::OnTimer(const Notification&) {}
void CDlgInstall::UpdateProgressText() {}
void CDlgInstall::OnInstallComplete(int) {}
void CDlgInstall::ShowInstallNumber(int) {}
void CDlgInstall::OnBtnStart(const Notification&) {}
