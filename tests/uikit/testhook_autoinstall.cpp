// Linked into test editions of the installer: their toolkit windows answer the read-only query message, and with
// PYM_FIRST_FRAME set the first painted frame is reported (for the benchmark) and the window closed.
#include "../bench/firstframe.h"
#include "testhook.h"

namespace {

void ReportAndClose(pym::uikit::WindowImplBase& window) {
    pymbench::ReportFirstFrame();
    window.PostMessage(WM_CLOSE, 0, 0);
}

[[maybe_unused]] const bool g_installed = [] {
    pym::uikit::test::InstallQueryHook();
    if (GetEnvironmentVariableW(L"PYM_FIRST_FRAME", nullptr, 0) > 0) pym::uikit::SetFirstFrameHandler(ReportAndClose);
    return true;
}();

}  // namespace
