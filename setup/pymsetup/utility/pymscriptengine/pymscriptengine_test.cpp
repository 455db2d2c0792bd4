// The script host in-process: globals, chunks, hook calls, callbacks, the error report and the current folder.
#include "pymscriptengine.h"

#include <windows.h>

#include <lauxlib.h>
#include <lua.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "systemtext.h"

namespace {

// The tests share the one engine of the process, so globals set by one test are still there in the
// next; most tests use their own names for that reason. Each test must leave the Lua stack empty,
// which TearDown checks and ReportOf relies on.
class Engine : public ::testing::Test {
protected:
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    lua_State* L = engine.GetState();

    void Run(const std::string& source) {
        // A failing assert inside the script goes to the engine's error reporter first. False
        // comes back here for a chunk that does not load, or when the reporter returns.
        // ASSERT_TRUE leaves only Run, not the test that called it.
        ASSERT_TRUE(engine.DoBufferLua(source.data(), source.size(), "test")) << source;
    }
    void TearDown() override { EXPECT_EQ(lua_gettop(L), 0) << "the stack must be balanced"; }
};

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // The piece after the last newline is added too, even when nothing follows it, so n newlines
    // give n + 1 entries.
    lines.push_back(text.substr(start));
    return lines;
}

// A message handler that keeps the report instead of ending the process.
std::wstring g_report;
// Used as message handler in place of ScriptErrorHandler, so the engine's reporter is not involved
// and the test process survives the error.
int KeepReport(lua_State* L) {
    g_report = BuildErrorReport(L);
    return 1;
}

std::wstring ReportOf(lua_State* L, const char* source) {
    g_report.clear();
    // The handler lands at index 1 of the empty stack, which is the index lua_pcall is given
    // below.
    lua_pushcfunction(L, KeepReport);
    // The "=" tells Lua to use the rest of the name as it stands: messages start with "test:1:",
    // while the source field in the call stack keeps the "=".
    EXPECT_EQ(luaL_loadbufferx(L, source, strlen(source), "=test", nullptr), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    lua_settop(L, 0);
    return g_report;
}

}  // namespace

// Each library has to be reachable in two ways, as a global and through package.loaded, and both
// must be the same table.
TEST_F(Engine, StandardLibrariesAreGlobalsAndLoadedModules) {
    Run(R"(
        for _, name in ipairs({"package", "coroutine", "table", "io", "os", "string", "bit32", "math", "debug"}) do
            assert(type(_G[name]) == "table", name)
            assert(package.loaded[name] == _G[name], name)
        end
        assert(package.loaded._G == _G)
        assert(next(package.preload) == nil)
    )");
}

TEST_F(Engine, GlobalTextReadsStringsAndNumbersAndNothingElse) {
    Run(u8R"(t_str = "Vela壁纸" t_num = 42 t_frac = 2.5 t_tab = {} t_bool = true)");
    // Each Lock() guard is a temporary that lives to the end of its statement, so the lock is
    // taken and released once per line.
    EXPECT_EQ(engine.Lock().GetGlobalText("t_str"), L"Vela壁纸");
    EXPECT_EQ(engine.Lock().GetGlobalText("t_num"), L"42");
    EXPECT_EQ(engine.Lock().GetGlobalText("t_frac"), L"2.5");
    EXPECT_EQ(engine.Lock().GetGlobalText("t_tab"), L"");
    EXPECT_EQ(engine.Lock().GetGlobalText("t_bool"), L"");
    EXPECT_EQ(engine.Lock().GetGlobalText("t_missing"), L"");
}

TEST_F(Engine, GlobalBoolAndIntFollowLuaRules) {
    Run(R"(b_zero = 0 b_false = false b_str = "" i_big = 3000000000 i_str = "17" i_half = 2.5)");
    EXPECT_TRUE(engine.Lock().GetGlobalBool("b_zero"));  // Lua truthiness: 0 and "" are true
    EXPECT_TRUE(engine.Lock().GetGlobalBool("b_str"));
    EXPECT_FALSE(engine.Lock().GetGlobalBool("b_false"));
    EXPECT_FALSE(engine.Lock().GetGlobalBool("b_missing"));
    // 3000000000 is above the int32 maximum of 2147483647 and is expected back as INT32_MIN, not
    // clamped to the maximum.
    EXPECT_EQ(engine.Lock().GetGlobalInt("i_big"), INT32_MIN);
    EXPECT_EQ(engine.Lock().GetGlobalInt("i_str"), 17);
    EXPECT_EQ(engine.Lock().GetGlobalInt("i_half"), 2);
    EXPECT_EQ(engine.Lock().GetGlobalInt("b_missing"), 0);
}

TEST_F(Engine, SetGlobalsAreSeenByScripts) {
    engine.Lock().SetGlobalText("s_text", L"C:\\Program Files (x86)\\Quorvex\\壁纸");
    engine.Lock().SetGlobalBool("s_bool", true);
    // The largest uint32 value; a double holds it exactly, so the script can compare it with ==.
    engine.Lock().SetGlobalNumber("s_num", 4294967295.0);
    Run(u8R"(assert(s_text == "C:\\Program Files (x86)\\Quorvex\\壁纸") assert(s_bool == true)
             assert(s_num == 4294967295))");
}

// All three chunks fail while loading, before anything runs, so no error report is raised and
// DoBufferLua just returns false.
TEST_F(Engine, ChunksThatDoNotLoadReturnFalse) {
    const char text[] = "this is ) not lua";
    EXPECT_FALSE(engine.DoBufferLua(text, sizeof text - 1, "bad"));
    const char lua51[] = "\x1bLuaQ\x00\x01\x04\x04\x04\x08\x00";
    // The size comes from sizeof less the literal's terminator. strlen would stop at the zero byte
    // inside the chunk.
    EXPECT_FALSE(engine.DoBufferLua(lua51, sizeof lua51 - 1, "old"));
    const char truncated[] = "\x1bLuaR\x00\x01\x04";
    EXPECT_FALSE(engine.DoBufferLua(truncated, sizeof truncated - 1, "cut"));
}

TEST_F(Engine, CallGlobalFunctionCallsFunctionsAndSkipsEverythingElse) {
    Run("hook_calls = 0 function PYMSE_TestHook() hook_calls = hook_calls + 1 end PYMSE_NotAFunction = 5");
    engine.CallGlobalFunction("PYMSE_TestHook");
    engine.CallGlobalFunction("PYMSE_NotAFunction");
    engine.CallGlobalFunction("PYMSE_BeforeInit");
    // Three calls but a count of 1: the number 5 and the global that was never set are skipped
    // without an error.
    EXPECT_EQ(engine.Lock().GetGlobalInt("hook_calls"), 1);
}

TEST_F(Engine, CallTextNumberPassesUnsignedNumbersAndReadsDecisions) {
    Run(u8R"(
        function cb_record(path, code) cb_path = path cb_code = code return 1 end
        function cb_nothing() end
        function cb_text() return "x" end
        function cb_numtext() return "7" end)");
    struct Case {
        const char* function;
        // A nil result and the text "x" both read as 0, while "7" is converted to 7. None of the
        // cases gives 2, the value kept for a call that failed.
        int32_t decision;
    } cases[] = {{"cb_record", 1}, {"cb_nothing", 0}, {"cb_text", 0}, {"cb_numtext", 7}};
    for (const Case& c : cases) {
        lua_getglobal(L, c.function);
        const ScriptCallback callback = ScriptCallback::FromTop(L);
        EXPECT_EQ(callback.CallTextNumber(L"C:\\壁纸\\a.dll", 4294967295u), c.decision) << c.function;
    }
    // Only cb_record, the first case, stores its arguments, so its values are still there after
    // the loop. A signed conversion on the way would have shown -1.
    EXPECT_EQ(engine.Lock().GetGlobalText("cb_code"), L"4294967295");
    EXPECT_EQ(engine.Lock().GetGlobalText("cb_path"), L"C:\\壁纸\\a.dll");
}

TEST_F(Engine, CallTextPassesTheTextAndLeavesTheStack) {
    // The three return values are more than the caller asks for; none may remain on the stack when
    // the test ends.
    Run("seen = {} function cb_file(path) seen[#seen + 1] = path return 1, 2, 3 end");
    lua_getglobal(L, "cb_file");
    const ScriptCallback callback = ScriptCallback::FromTop(L);
    callback.CallText(L"a.txt");
    // The second call through the same handle shows that calling does not use up the reference.
    callback.CallText(L"");
    Run(R"(assert(#seen == 2 and seen[1] == "a.txt" and seen[2] == ""))");
}

TEST_F(Engine, CallbackHoldsItsFunctionUntilTheHandleIsGone) {
    // The table has weak keys: its entry disappears once nothing else refers to the function,
    // which makes collection visible to the script.
    Run("weak = setmetatable({}, {__mode = 'k'}) cb_tmp = function() end weak[cb_tmp] = true");
    lua_getglobal(L, "cb_tmp");
    {
        ScriptCallback callback = ScriptCallback::FromTop(L);
        // The move must carry the reference along without releasing it. The source is tested
        // afterwards on purpose, since the move constructor leaves it empty.
        const ScriptCallback moved = std::move(callback);
        EXPECT_FALSE(callback);
        EXPECT_TRUE(moved);
        // With the global cleared and the stack copy popped by FromTop, the handle's registry
        // reference is all that keeps the function alive.
        Run("cb_tmp = nil collectgarbage() collectgarbage() assert(next(weak) ~= nil, 'held by the handle')");
    }
    // The closing brace has destroyed the handle and freed its reference, so now the entry has to
    // be gone.
    Run("collectgarbage() collectgarbage() assert(next(weak) == nil, 'released with the handle')");
}

TEST_F(Engine, ErrorReportShowsTheScriptsChineseTextAsWritten) {
    // The text is given as UTF-8 bytes, so the script's content does not depend on the compiler's
    // narrow character set.
    const std::wstring report = ReportOf(L, "error('\xe5\xae\x89\xe8\xa3\x85\xe5\xa4\xb1\xe8\xb4\xa5')");
    EXPECT_EQ(Lines(report).front(), L"test:1: 安装失败") << report;
}

TEST_F(Engine, ErrorReportHasMessageHeaderAndOneLinePerLevel) {
    // The inner calls are plain statements, not "return inner()": a tail call would replace the
    // caller's frame and its line would be missing from the report.
    const std::wstring report = ReportOf(L,
                                         "local function inner() error('boom') end\n"
                                         "local function outer() inner() end\n"
                                         "outer()");
    const std::vector<std::wstring> lines = Lines(report);
    // One message, one header, five levels (handler, error, inner, outer, main chunk) and the
    // footer make 8.
    ASSERT_EQ(lines.size(), 8u) << report;
    EXPECT_EQ(lines[0], L"test:1: boom");
    EXPECT_EQ(lines[1], L"      <call stack>");
    EXPECT_EQ(lines[2], L"-> | unknown : line -1 [=[C] : line -1]");  // level 0: the handler itself
    EXPECT_EQ(lines[3], L"--  | error() : line -1 [=[C] : line -1]");
    EXPECT_EQ(lines[4], L"--  | inner() : line 1 [=test : line 1]");
    EXPECT_EQ(lines[5], L"--  | outer() : line 2 [=test : line 2]");
    // The main chunk has no name, and Lua gives 0 as the line where it is defined. The C functions
    // above have no lines at all and show -1.
    EXPECT_EQ(lines[6], L"--  | unknown : line 3 [=test : line 0]");
    EXPECT_EQ(lines.back(), L"请向我们反馈以上错误信息，以便我们改善产品质量！");
    size_t headers = 0;
    for (const auto& line : lines) headers += line == L"      <call stack>";
    EXPECT_EQ(headers, 1u);
}

TEST_F(Engine, ErrorReportShowsNullForValuesThatAreNoText) {
    EXPECT_EQ(Lines(ReportOf(L, "error({})"))[0], L"(null)");
    // Level 0 stops error from putting the position in front, so the number arrives bare and is
    // converted to text.
    EXPECT_EQ(Lines(ReportOf(L, "error(42, 0)"))[0], L"42");
}

TEST_F(Engine, DeepStacksAreReportedLevelByLevel) {
    const std::wstring report = ReportOf(L, "local function f(n) if n == 0 then error('deep') end f(n - 1) end f(150)");
    // f(150) down to f(0) is 151 levels; the recursion is no tail call, so each keeps its own
    // line.
    EXPECT_GT(Lines(report).size(), 150u);
}

TEST_F(Engine, LeaveCurrentDirectoryMovesOnlyOffThatExactFolder) {
    const std::wstring parent = pym::TempFolder() + L"pymcwd";
    const std::wstring child = parent + L"\\Inner";
    CreateDirectoryW(parent.c_str(), nullptr);
    CreateDirectoryW(child.c_str(), nullptr);
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);

    auto current = [] {
        wchar_t buffer[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, buffer);
        return std::wstring(buffer);
    };
    ASSERT_TRUE(SetCurrentDirectoryW(child.c_str()));
    // Read back from Windows, because LeaveCurrentDirectory compares with the spelling Windows
    // reports, which may differ from the one passed in.
    const std::wstring here = current();
    std::wstring otherCase = here;
    // For Windows this is still the same folder, but the exact comparison has to reject it and
    // leave the current directory alone.
    otherCase.back() = L'R';  // "...\InneR"
    LeaveCurrentDirectory(otherCase);
    EXPECT_EQ(current(), here);
    LeaveCurrentDirectory(here);
    EXPECT_EQ(current(), here.substr(0, here.rfind(L'\\')));

    // The current directory is now the parent folder, which could not be removed while the process
    // stands in it. The child goes first because RemoveDirectoryW takes only empty folders.
    SetCurrentDirectoryW(saved);
    RemoveDirectoryW(child.c_str());
    RemoveDirectoryW(parent.c_str());
}
