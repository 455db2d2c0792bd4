// Calls of script hooks by name, one at a time: the single-threaded script state is never entered by two hooks.
#pragma once

class ScriptHooks {
public:
    // The hook under the engine's guard; a hook the scripts don't define is skipped.
    void Call(const char* name);
};
