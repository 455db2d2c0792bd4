// Hook calls under the engine's guard.
#include "scripthooks.h"

#include "pymscriptengine.h"

void ScriptHooks::Call(const char* name) {
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    const ScriptGuard script = engine.Lock();
    engine.CallGlobalFunction(name);
}
