// The builder's Lua states and the mapping of Lua's messages to the user's file names.
#include "luastate.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "lauxlib.h"

namespace pymbuild {
namespace {

// Lives before the state and is freed after it; Lua's allocator gets it as its user data.
struct Budget {
    size_t limit;
    size_t used;
};

void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<Budget*>(ud);
    const size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        budget->used -= old;
        return nullptr;
    }
    if (newSize > old && newSize - old > budget->limit - budget->used) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown) budget->used = budget->used - old + newSize;
    return grown;
}

int Panic(lua_State*) { std::abort(); }

}  // namespace

// "=" keeps Lua from decorating the name; so short a name is never cut to LUA_IDSIZE either.
const char kLuaChunkName[] = "=script";

void LuaStateCloser::operator()(lua_State* L) const {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    lua_close(L);
    delete static_cast<Budget*>(ud);
}

LuaStatePtr NewLuaState(size_t memoryLimit) {
    auto* budget = new Budget{memoryLimit, 0};
    lua_State* L = lua_newstate(Allocate, budget);
    if (!L) {
        delete budget;
        return nullptr;
    }
    lua_atpanic(L, Panic);
    return LuaStatePtr(L);
}

std::optional<std::string> ReadLuaSource(const std::filesystem::path& path, const std::string& shown,
                                         Diagnostics& diagnostics) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        diagnostics.Add(shown, 0, "no such file");
        return std::nullopt;
    }
    if (std::filesystem::is_directory(status)) {
        diagnostics.Add(shown, 0, "a folder, not a Lua file");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        diagnostics.Add(shown, 0, "cannot read the file");
        return std::nullopt;
    }
    // The engine's luac reads in Windows' text mode, where a Ctrl-Z ends the file (old editors put one last).
    text.resize(std::min(text.size(), text.find('\x1A')));
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (start < text.size() && text[start] == '#') {
        const size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end;  // the '\n' stays for the line count
    }
    if (start < text.size() && text[start] == LUA_SIGNATURE[0]) {
        diagnostics.Add(shown, 0, "a precompiled chunk, not Lua source");
        return std::nullopt;
    }
    return text.substr(start);
}

bool LoadLuaSource(lua_State* L, const std::string& source, const std::string& shown, Diagnostics& diagnostics) {
    if (luaL_loadbufferx(L, source.data(), source.size(), kLuaChunkName, "t") == LUA_OK) return true;
    const char* message = lua_tostring(L, -1);
    AddLuaError(diagnostics, shown, message ? message : "cannot load the source");
    lua_pop(L, 1);
    return false;
}

void AddLuaError(Diagnostics& diagnostics, const std::string& file, const std::string& message) {
    const std::string prefix = std::string(kLuaChunkName + 1) + ":";
    if (message.compare(0, prefix.size(), prefix) == 0) {
        size_t at = prefix.size();
        int line = 0;
        while (at < message.size() && message[at] >= '0' && message[at] <= '9' && line < 100000000)
            line = line * 10 + (message[at++] - '0');
        if (line > 0 && message.compare(at, 2, ": ") == 0) {
            diagnostics.Add(file, line, message.substr(at + 2));
            return;
        }
    }
    diagnostics.Add(file, 0, message);
}

}  // namespace pymbuild
