// Rules of the file natives that the shell and the file system do not show under test: the shell operation's
// flags in an unattended run, and the brief retry of a file that a scanner holds.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace pym {

// The flags of a shell file operation: as given when someone can answer the shell; unattended, with every flag
// that keeps the shell's dialogs away (no progress, no confirmation, no error box), so nothing waits for a click.
FILEOP_FLAGS ShellOperationFlags(FILEOP_FLAGS attended, bool unattended);

// What a file held for a moment (an antivirus or indexer scan, a shell preview) fails with: sharing and lock
// violations and access denied, also as the shell's own code for a source it cannot reach.
bool IsTransientHold(DWORD error);

// The pauses between the tries of a held file, doubling: at most kHoldTries tries, kHoldPauseTotalMs in all.
constexpr int kHoldTries = 7;
constexpr DWORD kHoldFirstPauseMs = 25;
constexpr DWORD kHoldPauseTotalMs = 1175;  // 25 + 50 + 100 + 200 + 400 + 400

// Runs `attempt` (returns 0 on success, else the error) until it succeeds, fails otherwise than by a hold, or the
// tries are spent; `pause(ms)` waits between tries. The last result.
template <class Attempt, class Pause>
DWORD RetryWhileHeld(Attempt attempt, Pause pause) {
    DWORD pauseMs = kHoldFirstPauseMs;
    DWORD result = attempt();
    for (int tried = 1; tried < kHoldTries && result != 0 && IsTransientHold(result); ++tried) {
        pause(pauseMs);
        pauseMs = pauseMs * 2 > 400 ? 400 : pauseMs * 2;
        result = attempt();
    }
    return result;
}

}  // namespace pym
