// Linked into every executable: restricts the DLL search before any other static initialiser runs. Installers are
// built with PYM_LEAVE_PROGRAM_FOLDER (without the search flags they run from a private folder), their test editions
// also with PYM_TEST_SEARCH_FLAGS_SWITCH.
#include "dllsearch.h"

namespace {

#ifdef PYM_TEST_SEARCH_FLAGS_SWITCH
// Test editions only: PYM_TEST_NO_SEARCH_FLAGS in the environment stands for a system without the search flags.
bool UseSearchFlags() { return GetEnvironmentVariableW(L"PYM_TEST_NO_SEARCH_FLAGS", nullptr, 0) == 0; }
#else
bool UseSearchFlags() { return true; }
#endif

__attribute__((constructor(101))) void PymRestrictDllSearchAtStart() {
    pym::RestrictDllSearch(UseSearchFlags());
#ifdef PYM_LEAVE_PROGRAM_FOLDER
    constexpr UINT kExitUnsupportedSystem = 4;  // as the install script's refusal of an older Windows
    pym::LeaveProgramFolderWithoutSearchFlags(kExitUnsupportedSystem);
#endif
}

}  // namespace
