// Hook calls under one recursive lock.
#include "scripthooks.h"

#include "pymscriptengine.h"

void ScriptHooks::Call(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PymScriptEngine::GetInstance().CallGlobalFunction(name);
}
