// Linked into test editions of the installer: their toolkit windows answer the read-only query message.
#include "testhook.h"

namespace {

[[maybe_unused]] const bool g_installed = [] {
    pym::uikit::test::InstallQueryHook();
    return true;
}();

}  // namespace
