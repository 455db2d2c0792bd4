// The script compiler: Lua's messages at the user's file and line, the engine's layout, several files in one chunk.
#include "scriptcompiler.h"

#include <gtest/gtest.h>

#include "lauxlib.h"
#include "lualib.h"
#include "testfolder.h"

namespace pymbuild {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the folder and the diagnostics start out fresh
// and the counts below cover one test alone.
class ScriptCompilerTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }

    // A source compiled in the builder's own layout (the test's Lua loads it) and in the engine's.
    void CompileBoth(const std::string& name, const std::string& text) {
        const std::string file = Write(name, text);
        // Lua refuses a binary chunk whose header does not match its own sizes, so only a chunk
        // with the builder's size_t can be run here. The engine's is compared byte by byte or by
        // size.
        own_ = CompileScript({ScriptFile{file, file}}, diagnostics_, ChunkLayout{static_cast<int>(sizeof(size_t))});
        engine_ = CompileScript({file}, diagnostics_);
        ASSERT_TRUE(own_ && engine_) << testing::PrintToString(Texts());
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Diagnostic& d : diagnostics_.List()) texts.push_back(d.Text());
        return texts;
    }

    test::Folder folder_;
    Diagnostics diagnostics_;
    std::optional<std::vector<uint8_t>> own_, engine_;
};

struct SyntaxCase {
    const char* source;
    // Counted from 1 in the file as the user sees it, any skipped first line or byte order mark
    // included.
    int line;
    const char* message;
};

TEST_F(ScriptCompilerTest, SyntaxErrorsKeepLuasMessageAtTheFilesLine) {
    const SyntaxCase cases[] = {
        {"local a = 1\nlocal t = {}\nfor i 1, 2 do end\n", 3, "'=' or 'in' expected near '1'"},
        {"x = \"abc\n", 1, "unfinished string near '\"abc'"},
        {"function f()\n  return 1\n", 3, "'end' expected (to close 'function' at line 1) near <eof>"},
        {"\n\n\n\nlocal = 2", 5, "<name> expected near '='"},
        {"#!/usr/bin/lua\nx = = 1\n", 2, "unexpected symbol near '='"},
        {"\xEF\xBB\xBFlocal x\nx ==\n", 2, "syntax error near '=='"},
    };
    for (const SyntaxCase& c : cases) {
        // A list for each case, since the check for exactly one diagnostic would otherwise count
        // those of earlier cases.
        Diagnostics diagnostics;
        const std::string file = Write("broken.lua", c.source);
        EXPECT_FALSE(CompileScript({file}, diagnostics)) << c.source;
        ASSERT_EQ(diagnostics.List().size(), 1u) << c.source;
        EXPECT_EQ(diagnostics.List()[0].Text(), file + ":" + std::to_string(c.line) + ": " + c.message);
    }
}

TEST_F(ScriptCompilerTest, EveryBrokenOrMissingFileOfSeveralIsReported) {
    const std::string good = Write("good.lua", "x = 1\n");
    const std::string broken = Write("broken.lua", "x = \n");
    const std::string missing = (folder_.Path() / "missing.lua").string();
    fs::create_directory(folder_.Path() / "folder.lua");
    const std::string folder = (folder_.Path() / "folder.lua").string();
    const std::string compiled = Write("compiled.luac", "\x1bLua\x52");
    // One bad file is enough for no chunk, yet the compiler goes on through the rest, so the texts
    // come in the order of the files. Problems with a file as a whole carry no line number.
    EXPECT_FALSE(CompileScript({good, broken, missing, folder, compiled}, diagnostics_));
    EXPECT_EQ(Texts(), (std::vector<std::string>{broken + ":2: unexpected symbol near <eof>",
                                                 missing + ": no such file", folder + ": a folder, not a Lua file",
                                                 compiled + ": a precompiled chunk, not Lua source"}));
}

TEST_F(ScriptCompilerTest, NoFileIsAnError) {
    // The type is spelled out because a bare {} would fit both overloads.
    EXPECT_FALSE(CompileScript(std::vector<std::string>{}, diagnostics_));
    EXPECT_EQ(diagnostics_.List().size(), 1u);
}

// The engine's header: Lua 5.2, format 0, little-endian, 4-byte int, size_t and instruction, 8-byte float numbers.
const std::vector<uint8_t> kEngineHeader = {0x1b, 'L', 'u', 'a',  0x52, 0,    1,    4,    4,
                                            4,    8,   0,   0x19, 0x93, '\r', '\n', 0x1a, '\n'};

// Runs a chunk written in the builder's own layout in a fresh state; returns the global "order".
std::string RunChunk(const std::vector<uint8_t>& chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string order = "load failed";
    // Mode "b" takes binary chunks only. Either failure leaves Lua's message on top of the stack,
    // which the else branch returns so that a failed comparison shows it.
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "chunk", "b") == LUA_OK &&
        lua_pcall(L, 0, 0, 0) == LUA_OK) {
        lua_getglobal(L, "order");
        // An unset global is nil, for which lua_tostring gives null, hence "". The text is copied
        // into the string before lua_close frees Lua's own.
        order = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    } else {
        order = lua_tostring(L, -1);
    }
    lua_close(L);
    return order;
}

TEST_F(ScriptCompilerTest, SeveralFilesRunInOrderAsOneChunk) {
    const std::string first =
        Write("first.lua", "order = 'a'\nlocal function add(x) order = order .. x end\nadd('b')\n");
    // The combining main function calls each file without arguments, so "..." is empty and s
    // becomes ''.
    const std::string second = Write("second.lua", "local s = ... or ''\norder = order .. 'c' .. s\n");
    const std::string third = Write("third.lua", "");
    std::vector<ScriptFile> files;
    // The second file is listed twice and must run twice.
    for (const std::string& name : {first, second, third, second}) files.push_back({name, name});
    const ChunkLayout host{static_cast<int>(sizeof(size_t))};
    const auto chunk = CompileScript(files, diagnostics_, host);
    ASSERT_TRUE(chunk) << testing::PrintToString(Texts());
    // The first file leaves "ab", the second adds "c", the empty third nothing and the repeat
    // another "c". This also shows that the files share one set of globals, and that a nested
    // function such as add reaches them.
    EXPECT_EQ(RunChunk(*chunk), "abcc");
}

TEST_F(ScriptCompilerTest, TheEngineLayoutDiffersOnlyInSizeWidths) {
    CompileBoth("one.lua", "order = 'x' .. 'y'\nlocal t = {1.5, true, 'z'}\n");
    EXPECT_EQ(RunChunk(*own_), "xy");
    EXPECT_EQ(std::vector<uint8_t>(engine_->begin(), engine_->begin() + kEngineHeader.size()), kEngineHeader);
    // Four string constants ("order", "x", "y", "z") and the stripped source name carry a size_t each.
    EXPECT_EQ(own_->size() - engine_->size(), 5 * (sizeof(size_t) - 4));
}

TEST_F(ScriptCompilerTest, ACtrlZEndsTheSource) {
    const std::string plain = Write("plain.lua", "x = 1\n");
    // What follows the 0x1A is a syntax error, so reading past it would fail the compilation.
    const std::string ended = Write("ended.lua", "x = 1\n\x1Ay = = 2\n");
    const auto expected = CompileScript({plain}, diagnostics_);
    const auto chunk = CompileScript({ended}, diagnostics_);
    ASSERT_TRUE(expected && chunk) << testing::PrintToString(Texts());
    // The chunks can be equal although the file names differ, because a stripped chunk holds no
    // source name.
    EXPECT_EQ(*chunk, *expected);
}

TEST_F(ScriptCompilerTest, AnEmptyFileIsAFunctionThatReturns) {
    CompileBoth("empty.lua", "");
    EXPECT_TRUE(diagnostics_.Empty());
    // Nothing sets "order", so "" means the chunk loaded and ran; a failure would have returned
    // its message.
    EXPECT_EQ(RunChunk(*own_), "");
    // Header, two line numbers, three bytes, one RETURN, no constants or functions, _ENV, four empty debug parts.
    EXPECT_EQ(engine_->size(), kEngineHeader.size() + 8 + 3 + 8 + 4 + 4 + 4 + 2 + 4 + 12);
}

}  // namespace
}  // namespace pymbuild
