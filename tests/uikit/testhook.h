// The read-only query answer of toolkit windows in test programs: a named control's screen rectangle and state.
#pragma once

#include "window.h"

namespace pym::uikit::test {

// Installs the answer for every toolkit window of the process.
void InstallQueryHook();

}  // namespace pym::uikit::test
