// The install window's settings and choices through the script engine's guard, in one place.
#include "windowsettings.h"

#include "pymscriptengine.h"
#include "scriptglobals.h"
#include "systemtext.h"
#include "textconv.h"

namespace {

// Moves values between the script engine's globals and the window's plain structs. Access goes
// through a ScriptGuard, taken here or, for the progress position, directly from the engine so
// that it can also be tried without waiting. A function that handles several globals holds one
// guard throughout, so no other holder of the guard can change some of them halfway. The structs
// own their text and stay usable after the guard is gone.
ScriptGuard LockScript() { return PymScriptEngine::GetInstance().Lock(); }

}  // namespace

WindowSettings ReadWindowSettings() {
    const ScriptGuard script = LockScript();
    WindowSettings settings;
    settings.productName = script.GetGlobalText(globals::kProductName);
    settings.partner = !script.GetGlobalText(globals::kMerchantId).empty();
    settings.startupOptionVisible = script.GetGlobalBool(globals::kStartupCheckVisible);
    settings.startupOptionChecked = script.GetGlobalBool(globals::kStartupCheck);
    settings.licenceUrl = script.GetGlobalText(globals::kLicenceUrl);
    settings.installBase = script.GetGlobalText(globals::kInstallBasePath);
    settings.backupFolder = script.GetGlobalText(globals::kBackUpPath);
    settings.neededSpace = script.GetGlobalText(globals::kNeedDiskSpace);
    return settings;
}

std::wstring ReadPlaceholder(const std::wstring& name) {
    // The temporary guard and the UTF-8 name both live until the end of this full expression, so
    // they outlast the lookup.
    return LockScript().GetGlobalText(pym::WideToUtf8(name).c_str());
}

void WriteInstallChoices(const InstallChoices& choices) {
    const ScriptGuard script = LockScript();
    script.SetGlobalText(choices.folderGlobal.c_str(), choices.folder);
    for (const auto& [name, selected] : choices.options) script.SetGlobalBool(name.c_str(), selected);
}

void WriteProgressElapse(double elapse) { LockScript().SetGlobalNumber(globals::kProgressElapse, elapse); }

bool WriteProgressPos(int position, bool wait) {
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    // With `wait` this blocks until the guard is free; otherwise an empty optional means that
    // someone else holds it.
    const std::optional<ScriptGuard> script = wait ? std::optional<ScriptGuard>(engine.Lock()) : engine.TryLock();
    if (!script) return false;
    // Without a Lua state the write is skipped, yet the result is still true: false stands only
    // for a guard that was not obtained.
    if (engine.GetState()) script->SetGlobalNumber(globals::kProgressPos, position);
    return true;
}

CompletionSettings ReadCompletionSettings() {
    const ScriptGuard script = LockScript();
    CompletionSettings settings;
    settings.showCompletion = script.GetGlobalBool(globals::kShowCompleteWindow);
    // Only the folder is expanded; the program name is appended as the script gives it.
    settings.program = pym::ExpandedText(script.GetGlobalText(globals::kInstallPath)) + L"\\" +
                       script.GetGlobalText(globals::kMainAppName);
    settings.parameters = script.GetGlobalText(globals::kStartParameter);
    settings.throughShell = script.GetGlobalBool(globals::kStartThroughShell);
    return settings;
}
