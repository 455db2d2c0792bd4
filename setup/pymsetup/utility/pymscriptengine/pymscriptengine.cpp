// The Lua host: construction, resource and buffer chunks, protected calls, the error report, globals, callbacks.
#include "pymscriptengine.h"

#include <windows.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "debugtrace.h"
#include "handles.h"
#include "luanumber.h"
#include "nativeargs.h"
#include "nativelib.h"
#include "edition.h"
#include "ownresource.h"
#include "paths.h"
#include "sha256.h"
#include "textconv.h"
#include "unattended.h"

using pym::DebugTrace;

namespace {

// BuildErrorReport's text goes here from ScriptErrorHandler. It is one pointer for the whole
// process, not part of the engine object, and SetErrorReporter keeps it non-null, so the handler
// calls it unchecked.
PymScriptEngine::ErrorReporter g_reporter = &PymScriptEngine::DefaultErrorReporter;

void AppendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring vsnprintf uses up the list it is given, so it gets a copy and args stays fresh
    // for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        const size_t at = out.size();
        // One extra char makes room for the terminator vsnprintf writes, and the second resize
        // cuts it off again. With 2 chars in out and a length of 5, out grows to 8, is written
        // from index 2, and ends at 7. A length of zero or below leaves out as it was.
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(length) + 1, format, args);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(args);
}

// One line per active level, level 0 (the handler itself) first; a loop, so deep stacks cost no native stack.
void AppendCallStack(lua_State* L, std::string& out) {
    lua_Debug record{};
    for (int level = 0; lua_getstack(L, level, &record); ++level) {
        // "n" fills name, "S" source and linedefined, "l" currentline. The loop ends when
        // lua_getstack finds no further level.
        lua_getinfo(L, "nSlu", &record);
        const char* prefix = "--  | ";
        if (level == 0) {
            out += "      <call stack>\n";
            prefix = "-> | ";
        }
        // Lua knows no name for some levels, such as a main chunk or a message handler. That null
        // must not reach %s.
        if (record.name)
            AppendFormat(out, "%s%s() : line %d [%s : line %d]\n", prefix, record.name, record.currentline,
                         record.source, record.linedefined);
        else
            AppendFormat(out, "%sunknown : line %d [%s : line %d]\n", prefix, record.currentline, record.source,
                         record.linedefined);
    }
}

std::wstring PopErrorText(lua_State* L) {
    const char* text = lua_tolstring(L, -1, nullptr);
    // Converted before the pop, because text points into the Lua string and the stack slot is what
    // keeps that string alive.
    std::wstring message = pym::Utf8ToWide(text ? text : "");
    lua_pop(L, 1);
    return message;
}

// `require` finds no module file anywhere: Lua's default paths (and LUA_PATH, LUA_CPATH) start in the current
// folder and the program's, which for an installer is wherever the user downloaded it.
void ClearModuleSearchPaths(lua_State* L) {
    lua_getglobal(L, "package");
    for (const char* field : {"path", "cpath"}) {
        lua_pushliteral(L, "");
        // Index -2 is the package table below the pushed string. lua_setfield pops the string, so
        // the table is on top again for the next field.
        lua_setfield(L, -2, field);
    }
    lua_pop(L, 1);
}

}  // namespace

PymScriptEngine& PymScriptEngine::GetInstance() {
    // Built on first use, on whichever thread comes first; C++ makes other threads wait until the
    // constructor is done.
    static PymScriptEngine instance;
    return instance;
}

PymScriptEngine::PymScriptEngine() {
    state_ = luaL_newstate();
    if (!state_) {
        // Without a state nothing can run: the program cannot start.
        PYM_TRACE_FAILURE(L"luaL_newstate failed.");
        std::terminate();
    }
    // The order matters: the package table that ClearModuleSearchPaths edits exists only after the
    // libraries have been opened.
    pym::OpenNativeLibrary(state_);
    ClearModuleSearchPaths(state_);
}

PymScriptEngine::~PymScriptEngine() {
    if (state_) {
        lua_close(state_);
        state_ = nullptr;
    }
}

void PymScriptEngine::SetErrorReporter(ErrorReporter reporter) {
    g_reporter = reporter ? reporter : &PymScriptEngine::DefaultErrorReporter;
}

void PymScriptEngine::DefaultErrorReporter(const std::wstring& report) {
    pym::AskUser(report, pym::edition::Text(pym::EditionText::ScriptErrorCaption), MB_ICONERROR | MB_OK);
    // ExitProcess does not return, so with this reporter a script error never unwinds back to the
    // ProtectedCall that was running the script.
    ExitProcess(kScriptErrorExitCode);
}

std::wstring BuildErrorReport(lua_State* L) {
    const char* message = lua_tolstring(L, -1, nullptr);
    // lua_tolstring yields text for strings and numbers only. An error value such as a table, as
    // in error({}), is reported as "(null)".
    std::string text = message ? message : "(null)";
    text += "\n";
    // This has to run inside the message handler: the failed call's levels are still on the Lua
    // stack there and are gone once lua_pcallk returns.
    AppendCallStack(L, text);
    // Lua text is UTF-8; a report that is not (a name from an older ANSI source) is still shown as ANSI.
    const bool utf8 =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) != 0;
    return (utf8 ? pym::Utf8ToWide(text) : pym::AnsiToWide(text)) +
           pym::edition::Text(pym::EditionText::ScriptErrorFooter);
}

int ScriptErrorHandler(lua_State* L) {
    g_reporter(BuildErrorReport(L));
    return 1;  // only reached with a reporter that returns (tools); the error value goes back
}

int PymScriptEngine::ProtectedCall(lua_State* L, int argumentCount, int resultCount) {
    // Stack index of the function: with a top of 3 and 2 arguments it is 1. The handler is
    // inserted at that index, moving function and arguments up by one, and its removal afterwards
    // lets the results slide down to where the function was. On failure a single error value takes
    // their place, whatever resultCount says.
    const int base = lua_gettop(L) - argumentCount;
    lua_pushcfunction(L, ScriptErrorHandler);
    lua_insert(L, base);
    const int status = lua_pcallk(L, argumentCount, resultCount, base, 0, nullptr);
    lua_remove(L, base);
    return status;
}

bool PymScriptEngine::ChunkMatchesDigest(const void* bytes, size_t size, const std::wstring& chunkName,
                                         const void* digest, size_t digestSize) {
    // The digest is compared before any byte reaches Lua; this method loads nothing itself.
    if (pym::MatchesDigest(bytes, size, chunkName, digest, digestSize)) return true;
    DebugTrace(L"luaL_loadbuffer failed!\r\n");
    return false;
}

namespace {

// A script resource with the digest recorded for it; the trace lines otherwise.
std::optional<pym::ResourceView> LoadCheckedChunk(const wchar_t* type, const wchar_t* name) {
    bool damaged = false;
    const std::optional<pym::ResourceView> chunk = pym::CheckedOwnResource(type, name, &damaged);
    // Only a chunk flagged as damaged is traced here. An empty result without the flag goes back
    // silently, and callers see no difference between the two.
    if (damaged) DebugTrace(L"luaL_loadbuffer failed!\r\n");
    return chunk;
}

}  // namespace

bool PymScriptEngine::CheckResChunk(const wchar_t* type, const wchar_t* name) {
    return LoadCheckedChunk(type, name).has_value();
}

bool PymScriptEngine::DoResLua(const wchar_t* type, const wchar_t* name) {
    const std::optional<pym::ResourceView> chunk = LoadCheckedChunk(type, name);
    if (!chunk) return false;
    const std::string chunkName = pym::WideToAnsi(name);
    return DoBufferLua(static_cast<const char*>(chunk->bytes), chunk->size, chunkName.c_str());
}

bool PymScriptEngine::DoBufferLua(const char* bytes, size_t size, const char* chunkName) {
    lua_State* L = state_;
    // A null mode accepts source text as well as compiled chunks. Load errors are traced and
    // returned as false; they do not pass through ScriptErrorHandler, so no report is shown and
    // the process goes on.
    if (luaL_loadbufferx(L, bytes, size, chunkName, nullptr) != LUA_OK) {
        const std::wstring message = PopErrorText(L);
        DebugTrace(L"%ls\r\n", message.c_str());
        DebugTrace(L"luaL_loadbuffer failed!\r\n");
        return false;
    }
    // The height before the chunk was pushed: if loading leaves 1 entry, top is 0.
    const int top = lua_gettop(L) - 1;
    const int status = ProtectedCall(L, 0, 0);
    lua_settop(L, top);  // drops the error value of a failure that bypassed the handler
    return status == LUA_OK;
}

void PymScriptEngine::CallGlobalFunction(const char* name) {
    lua_State* L = state_;
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    // A hook is optional: a missing global or one that is not a function is skipped silently. The
    // lua_settop below drops either that value or what a failed call left.
    if (lua_type(L, -1) == LUA_TFUNCTION) ProtectedCall(L, 0, 0);
    lua_settop(L, top);
}

std::wstring PymScriptEngine::GetGlobalText(const char* name) {
    lua_getglobal(state_, name);
    // A number is turned into a string in its stack copy; the global itself stays a number.
    // Tables, booleans and nil give null.
    const char* text = lua_tolstring(state_, -1, nullptr);
    std::wstring value = pym::Utf8ToWide(text ? text : "");
    lua_pop(state_, 1);
    return value;
}

bool PymScriptEngine::GetGlobalBool(const char* name) {
    lua_getglobal(state_, name);
    // Lua's truth rule: only nil and false are false, so a global set to 0 reads as true.
    const bool value = lua_toboolean(state_, -1) != 0;
    lua_pop(state_, 1);
    return value;
}

int32_t PymScriptEngine::GetGlobalInt(const char* name) {
    lua_getglobal(state_, name);
    const int32_t value = pym::LuaToInt32(state_, -1);
    lua_pop(state_, 1);
    return value;
}

void PymScriptEngine::SetGlobalText(const char* name, const std::wstring& text) {
    pym::PushText(state_, text);
    lua_setglobal(state_, name);
}

void PymScriptEngine::SetGlobalBool(const char* name, bool value) {
    lua_pushboolean(state_, value ? 1 : 0);
    lua_setglobal(state_, name);
}

void PymScriptEngine::SetGlobalNumber(const char* name, double value) {
    lua_pushnumber(state_, value);
    lua_setglobal(state_, name);
}

std::optional<ScriptGuard> PymScriptEngine::TryLock() {
    std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
    // The mutex is recursive, so a thread that already holds it gets a nested guard here; only
    // another thread's hold gives an empty result.
    if (!lock.owns_lock()) return std::nullopt;
    return ScriptGuard(*this, std::move(lock));
}

std::wstring ScriptGuard::GetGlobalText(const char* name) const { return engine_->GetGlobalText(name); }
bool ScriptGuard::GetGlobalBool(const char* name) const { return engine_->GetGlobalBool(name); }
int32_t ScriptGuard::GetGlobalInt(const char* name) const { return engine_->GetGlobalInt(name); }
void ScriptGuard::SetGlobalText(const char* name, const std::wstring& text) const {
    engine_->SetGlobalText(name, text);
}
void ScriptGuard::SetGlobalBool(const char* name, bool value) const { engine_->SetGlobalBool(name, value); }
void ScriptGuard::SetGlobalNumber(const char* name, double value) const { engine_->SetGlobalNumber(name, value); }

// luaL_ref pops the function and stores it in the registry, which keeps it from being collected
// while the handle lives. The handle remembers L for its later calls and release, so it must be
// gone before that state is closed.
ScriptCallback ScriptCallback::FromTop(lua_State* L) { return ScriptCallback(L, luaL_ref(L, LUA_REGISTRYINDEX)); }

// The source is left without state and reference, so its destructor releases nothing and the
// reference is freed once.
ScriptCallback::ScriptCallback(ScriptCallback&& other) noexcept
    : ref_(std::exchange(other.ref_, LUA_NOREF)), state_(std::exchange(other.state_, nullptr)) {}

ScriptCallback& ScriptCallback::operator=(ScriptCallback&& other) noexcept {
    // On self-assignment Release would free the very reference that is about to be taken over.
    if (this != &other) {
        Release();
        ref_ = std::exchange(other.ref_, LUA_NOREF);
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

ScriptCallback::~ScriptCallback() { Release(); }

void ScriptCallback::Release() {
    // state_ decides whether a reference is owned. Clearing it afterwards makes a second Release
    // do nothing.
    if (state_) luaL_unref(state_, LUA_REGISTRYINDEX, ref_);
    state_ = nullptr;
    ref_ = LUA_NOREF;
}

// On success the one result stays on the stack for the caller; on failure the error value has been
// popped. Both callers restore the height with lua_settop, which covers either case.
bool ScriptCallback::Invoke(const std::wstring& text, const uint32_t* number) const {
    lua_State* L = state_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    pym::PushText(L, text);
    if (number) lua_pushnumber(L, static_cast<lua_Number>(*number));  // the unsigned value, never negative
    // One result is requested whatever the function returns: extra values are cut off, and a
    // function that returns nothing yields nil.
    if (PymScriptEngine::ProtectedCall(L, number ? 2 : 1, 1) == LUA_OK) return true;
    // Only errors that bypass the message handler (memory errors) come back here.
    const std::wstring message = PopErrorText(L);
    DebugTrace(L"%ls\r\n", message.c_str());
    return false;
}

int32_t ScriptCallback::CallTextNumber(const std::wstring& text, uint32_t number) const {
    const int top = lua_gettop(state_);
    // 2 stands for a call that failed. A function that ran but returned nothing is different: its
    // nil goes through LuaToInt32.
    const int32_t decision = Invoke(text, &number) ? pym::LuaToInt32(state_, -1) : 2;
    lua_settop(state_, top);
    return decision;
}

void ScriptCallback::CallText(const std::wstring& text) const {
    const int top = lua_gettop(state_);
    Invoke(text, nullptr);
    lua_settop(state_, top);
}

void LeaveCurrentDirectory(const std::wstring& path) {
    wchar_t current[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    // Zero means the query failed; a folder too long for the buffer returns the size needed, which
    // is at least MAX_PATH. The comparison is by character, so other letter case or a trailing
    // backslash counts as another folder and nothing changes.
    if (length == 0 || length >= MAX_PATH || path != current) return;
    // Windows does not remove a folder while it is a process's current directory, so the process
    // has to step out of it first.
    SetCurrentDirectoryW(pym::ParentFolder(path).c_str());
}
