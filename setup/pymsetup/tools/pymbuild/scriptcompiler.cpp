// The script compiler: Lua 5.2's parser, luac's combining of several files, and a stripped dump in the engine's
// layout written byte by byte (little-endian, whatever the builder's own sizes).
#include "scriptcompiler.h"

#include <cstring>

#include "lauxlib.h"
#include "luastate.h"
#include "lobject.h"
#include "lstate.h"
#include "lundump.h"

namespace pymbuild {
namespace {

static_assert(sizeof(int) == 4 && sizeof(Instruction) == 4 && sizeof(lua_Number) == 8,
              "the engine's chunks have 4-byte ints and instructions and 8-byte numbers");

// Far above any script; a runaway input fails instead of eating the machine.
constexpr size_t kMemoryLimit = size_t(512) << 20;

class ChunkWriter {
public:
    explicit ChunkWriter(const ChunkLayout& layout) : layout_(layout) {}

    void Header() {
        lu_byte header[LUAC_HEADERSIZE];
        luaU_header(header);
        header[6] = 1;  // little-endian, as every value below is written
        header[8] = static_cast<lu_byte>(layout_.sizeOfSizeT);
        out_.insert(out_.end(), header, header + LUAC_HEADERSIZE);
    }

    // ldump.c's DumpFunction with strip set: no source, line info, local or upvalue names.
    void Function(const Proto* f) {
        Int(f->linedefined);
        Int(f->lastlinedefined);
        Byte(f->numparams);
        Byte(f->is_vararg);
        Byte(f->maxstacksize);
        Int(f->sizecode);
        for (int i = 0; i < f->sizecode; ++i) Unsigned(f->code[i], 4);
        Int(f->sizek);
        for (int i = 0; i < f->sizek; ++i) Constant(&f->k[i]);
        Int(f->sizep);
        for (int i = 0; i < f->sizep; ++i) Function(f->p[i]);
        Int(f->sizeupvalues);
        for (int i = 0; i < f->sizeupvalues; ++i) {
            Byte(f->upvalues[i].instack);
            Byte(f->upvalues[i].idx);
        }
        Unsigned(0, layout_.sizeOfSizeT);  // source
        Int(0);                            // line info
        Int(0);                            // local names
        Int(0);                            // upvalue names
    }

    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    void Byte(int value) { out_.push_back(static_cast<uint8_t>(value)); }
    void Unsigned(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void Int(int value) { Unsigned(static_cast<uint32_t>(value), 4); }

    void Constant(const TValue* o) {
        Byte(ttypenv(o));
        switch (ttypenv(o)) {
            case LUA_TBOOLEAN: Byte(bvalue(o)); break;
            case LUA_TNUMBER: {
                uint64_t bits = 0;
                const lua_Number number = nvalue(o);
                std::memcpy(&bits, &number, sizeof bits);
                Unsigned(bits, 8);
                break;
            }
            case LUA_TSTRING: {
                const TString* s = rawtsvalue(o);
                Unsigned(s->tsv.len + 1, layout_.sizeOfSizeT);  // the terminating '\0' included
                const char* text = getstr(s);
                out_.insert(out_.end(), text, text + s->tsv.len + 1);
                break;
            }
            default: break;  // nil: the type byte alone
        }
    }

    ChunkLayout layout_;
    std::vector<uint8_t> out_;
};

Proto* ProtoAt(lua_State* L, int index) { return getproto(L->top + index); }

// luac's combine: a main function "(function()end)();" n times, whose n functions are swapped for the files'
// own, each reaching _ENV through the combiner's upvalue instead of its stack.
const Proto* Combine(lua_State* L, int count) {
    if (count == 1) return ProtoAt(L, -1);
    std::string calls;
    for (int i = 0; i < count; ++i) calls += "(function()end)();";
    if (luaL_loadbufferx(L, calls.data(), calls.size(), "=(luac)", "t") != LUA_OK) return nullptr;
    Proto* f = ProtoAt(L, -1);
    for (int i = 0; i < count; ++i) {
        f->p[i] = ProtoAt(L, i - count - 1);
        if (f->p[i]->sizeupvalues > 0) f->p[i]->upvalues[0].instack = 0;
    }
    return f;
}

std::optional<std::vector<uint8_t>> Compile(const std::vector<ScriptFile>& files, Diagnostics& diagnostics,
                                            const ChunkLayout& layout) {
    if (files.empty()) {
        diagnostics.Add("", 0, "no script file to compile");
        return std::nullopt;
    }
    LuaStatePtr state = NewLuaState(kMemoryLimit);
    lua_State* L = state.get();
    if (!L || !lua_checkstack(L, static_cast<int>(files.size()) + LUA_MINSTACK)) {
        diagnostics.Add(files.front().shown, 0, "not enough memory to compile");
        return std::nullopt;
    }
    lua_gc(L, LUA_GCSTOP, 0);  // the combined function shares the files' prototypes behind the collector's back
    bool loaded = true;
    for (const ScriptFile& file : files) {
        const std::optional<std::string> source = ReadLuaSource(file.path, file.shown, diagnostics);
        if (!source || !LoadLuaSource(L, *source, file.shown, diagnostics)) loaded = false;
    }
    if (!loaded) return std::nullopt;
    const Proto* chunk = Combine(L, static_cast<int>(files.size()));
    if (!chunk) {
        diagnostics.Add(files.front().shown, 0, "not enough memory to compile");
        return std::nullopt;
    }
    ChunkWriter writer(layout);
    writer.Header();
    writer.Function(chunk);
    return writer.Take();
}

// No exception leaves the compiler: memory and file system errors become a diagnostic.
template <typename Step>
std::optional<std::vector<uint8_t>> Guarded(Diagnostics& diagnostics, const std::string& shown, Step step) {
    try {
        return step();
    } catch (const std::exception& error) {
        diagnostics.Add(shown, 0, std::string("cannot compile: ") + error.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> CompileScript(const std::vector<ScriptFile>& files, Diagnostics& diagnostics,
                                                  const ChunkLayout& layout) {
    return Guarded(diagnostics, files.empty() ? "" : files.front().shown,
                   [&] { return Compile(files, diagnostics, layout); });
}

std::optional<std::vector<uint8_t>> CompileScript(const std::vector<std::string>& files, Diagnostics& diagnostics) {
    return Guarded(diagnostics, files.empty() ? "" : files.front(), [&] {
        std::vector<ScriptFile> sources;
        for (const std::string& name : files) sources.push_back({std::filesystem::u8path(name), name});
        return Compile(sources, diagnostics, ChunkLayout{});
    });
}

}  // namespace pymbuild
