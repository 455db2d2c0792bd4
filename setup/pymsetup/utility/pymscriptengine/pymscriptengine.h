// The installer's Lua host: one state with the native library, resource scripts, hooks, globals, error report.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct lua_State;

// Exit code of an installer run that a script run-time error ended (the README lists all of them).
constexpr int kScriptErrorExitCode = 3;

class PymScriptEngine;

// The script state held for the guard's life (a recursive lock: a hook called under a guard nests). The script
// globals are reachable only through one, so no thread touches the state without it.
class ScriptGuard {
public:
    std::wstring GetGlobalText(const char* name) const;
    bool GetGlobalBool(const char* name) const;
    int32_t GetGlobalInt(const char* name) const;
    void SetGlobalText(const char* name, const std::wstring& text) const;
    void SetGlobalBool(const char* name, bool value) const;
    void SetGlobalNumber(const char* name, double value) const;

private:
    friend class PymScriptEngine;
    ScriptGuard(PymScriptEngine& engine, std::unique_lock<std::recursive_mutex> lock)
        : engine_(&engine), lock_(std::move(lock)) {}

    PymScriptEngine* engine_;
    std::unique_lock<std::recursive_mutex> lock_;
};

class PymScriptEngine {
public:
    // Shows a fatal script-error report; the default shows the report box and ends the process with 0.
    using ErrorReporter = void (*)(const std::wstring& report);

    static PymScriptEngine& GetInstance();
    PymScriptEngine(const PymScriptEngine&) = delete;
    PymScriptEngine& operator=(const PymScriptEngine&) = delete;

    lua_State* GetState() const { return state_; }

    // Resource chunks are checked against the digest recorded beside them (pym::kDigestType, same name) first.
    bool DoResLua(const wchar_t* type, const wchar_t* name);
    // The same check for a resource chunk that is only copied, never run here.
    bool CheckResChunk(const wchar_t* type, const wchar_t* name);
    bool DoBufferLua(const char* bytes, size_t size, const char* chunkName);
    // Lua's undump trusts compiled chunks, and damaged ones crash it: every compiled chunk is compared with its
    // recorded SHA-256 before it is loaded. A mismatch takes the trace lines of a chunk that does not load.
    static bool ChunkMatchesDigest(const void* bytes, size_t size, const std::wstring& chunkName, const void* digest,
                                   size_t digestSize);
    static int ProtectedCall(lua_State* L, int argumentCount, int resultCount);
    void CallGlobalFunction(const char* name);

    // The script state for this thread, waiting for another that holds it.
    ScriptGuard Lock() { return ScriptGuard(*this, std::unique_lock<std::recursive_mutex>(lock_)); }
    // The same without waiting: empty while another thread holds it (a window thread must not block on a hook).
    std::optional<ScriptGuard> TryLock();

    static void SetErrorReporter(ErrorReporter reporter);
    static void DefaultErrorReporter(const std::wstring& report);

private:
    friend class ScriptGuard;
    PymScriptEngine();
    ~PymScriptEngine();

    std::wstring GetGlobalText(const char* name);
    bool GetGlobalBool(const char* name);
    int32_t GetGlobalInt(const char* name);
    void SetGlobalText(const char* name, const std::wstring& text);
    void SetGlobalBool(const char* name, bool value);
    void SetGlobalNumber(const char* name, double value);

    lua_State* state_ = nullptr;
    std::recursive_mutex lock_;
};

// The message handler of every protected call of the engine: report, then the end of the process.
int ScriptErrorHandler(lua_State* L);
// The report text for the error value on top of the stack, call stack from the calling level outwards.
std::wstring BuildErrorReport(lua_State* L);

// A native handle on a script function (a registry reference, released with the handle).
class ScriptCallback {
public:
    // Takes the function on top of the stack (popping it).
    static ScriptCallback FromTop(lua_State* L);
    ScriptCallback() = default;
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;
    ScriptCallback(ScriptCallback&& other) noexcept;
    ScriptCallback& operator=(ScriptCallback&& other) noexcept;
    ~ScriptCallback();

    explicit operator bool() const { return state_ != nullptr; }
    // The create- and delete-failure decisions: (path, Win32 error) -> integer; 2 when the call failed.
    int32_t CallTextNumber(const std::wstring& text, uint32_t number) const;
    // The per-file notice: (path).
    void CallText(const std::wstring& text) const;

private:
    ScriptCallback(lua_State* L, int ref) : ref_(ref), state_(L) {}
    void Release();
    // Calls the function with the text (and the number); false after tracing a failure.
    bool Invoke(const std::wstring& text, const uint32_t* number) const;

    int ref_ = -2;  // LUA_NOREF
    lua_State* state_ = nullptr;
};

// Moves the process's current directory to the parent when it is exactly this folder.
void LeaveCurrentDirectory(const std::wstring& path);
