// Linked into every executable: restricts the DLL search before any other static initialiser runs.
#include "dllsearch.h"

namespace {
__attribute__((constructor(101))) void PymRestrictDllSearchAtStart() { pym::RestrictDllSearch(); }
}  // namespace
