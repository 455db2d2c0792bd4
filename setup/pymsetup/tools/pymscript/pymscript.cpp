// pymscript: runs a Lua file in an engine state with the installer's whole native library, for authors and tests.
// Usage: pymscript.exe [--report=stderr] FILE.lua [args...]   (the arguments are the global table `arg`)
#include <windows.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commandline.h"
#include "edition.h"
#include "pymscriptengine.h"
#include "textconv.h"

namespace {

void WriteStderr(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The report on stderr (UTF-8) and a failing exit code instead of the box.
void ReportToStderr(const std::wstring& report) {
    WriteStderr(pym::WideToUtf8(report) + "\n");
    ExitProcess(3);
}

}  // namespace

int main() {
    pym::edition::Load();  // without one, the engine's own boxes are in English
    const std::vector<std::wstring> arguments = pym::SplitCommandLine(GetCommandLineW());
    size_t next = 1;
    if (next < arguments.size() && arguments[next] == L"--report=stderr") {
        PymScriptEngine::SetErrorReporter(&ReportToStderr);
        ++next;
    }
    if (next >= arguments.size()) {
        WriteStderr("usage: pymscript [--report=stderr] FILE.lua [args...]\n");
        return 2;
    }
    const std::wstring script = arguments[next];
    std::ifstream file(script.c_str(), std::ios::binary);
    if (!file) {
        WriteStderr("pymscript: cannot read " + pym::WideToUtf8(script) + "\n");
        return 2;
    }
    std::ostringstream content;
    content << file.rdbuf();
    const std::string chunk = content.str();

    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    lua_State* L = engine.GetState();
    lua_createtable(L, static_cast<int>(arguments.size() - next), 1);
    for (size_t i = next; i < arguments.size(); ++i) {
        const std::string item = pym::WideToUtf8(arguments[i]);
        lua_pushlstring(L, item.data(), item.size());
        lua_rawseti(L, -2, static_cast<int>(i - next));
    }
    lua_setglobal(L, "arg");

    const std::string chunkName = "@" + pym::WideToAnsi(script);
    // The engine traces load errors only to the debugger; authors want them on stderr.
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), chunkName.c_str(), nullptr) != LUA_OK) {
        const char* message = lua_tolstring(L, -1, nullptr);
        WriteStderr(std::string("pymscript: ") + (message ? message : "load error") + "\n");
        return 1;
    }
    lua_pop(L, 1);
    if (!engine.DoBufferLua(chunk.data(), chunk.size(), chunkName.c_str())) {
        WriteStderr("pymscript: " + pym::WideToUtf8(script) + " did not load or run\n");
        return 1;
    }
    return 0;
}
