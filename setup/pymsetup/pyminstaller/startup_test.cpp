// Start-up helpers: number options, the log path, the single-instance check, the silent sequence.
#include "startup.h"

#include <lauxlib.h>
#include <lua.h>

#include <gtest/gtest.h>

#include <string>

#include "pymscriptengine.h"

// Runs the start-up helpers against the real temp folder, named objects and script engine. The
// first test only parses text; the others leave state behind for the whole process.
// CreateAppInstance keeps its handle in a global, and the silent run works on the one engine that
// GetInstance returns, so its globals and hooks stay set after the test.
TEST(Startup, NumberOptionsReadLeadingDigits) {
    EXPECT_EQ(ParseListenerHandle(L"131090"), reinterpret_cast<HWND>(131090));
    // The loop stops at the letter: 1, then 1 * 10 + 2 = 12. In "x1" it stops before any digit,
    // which leaves 0, a null handle.
    EXPECT_EQ(ParseListenerHandle(L"12ab"), reinterpret_cast<HWND>(12));
    EXPECT_EQ(ParseListenerHandle(L"0"), nullptr);
    EXPECT_EQ(ParseListenerHandle(L"x1"), nullptr);
    EXPECT_EQ(ParseListenerHandle(L""), nullptr);
    EXPECT_EQ(LeadingInteger(L"1"), 1);
    EXPECT_EQ(LeadingInteger(L"1abc"), 1);
    EXPECT_EQ(LeadingInteger(L"01"), 1);
    EXPECT_EQ(LeadingInteger(L"10"), 10);
    EXPECT_EQ(LeadingInteger(L""), 0);
}

TEST(Startup, LogPathIsInTheTempFolder) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring expected = temp;
    if (expected.back() != L'\\') expected += L'\\';
    EXPECT_EQ(BuildLogPath(), expected + L"VelaWallPaperInstall.log");
}

TEST(Startup, SecondCheckOfTheSameNameFindsTheFirst) {
    // The process id keeps test programs running side by side from finding each other's object.
    // The closing hyphen keeps id and number apart: id 40 with 125 gives "40-125".
    const std::wstring name = L"Local\\pym-test-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    const AppInstanceCheck first = CreateAppInstance(name, 125);
    EXPECT_FALSE(first.otherInstance);
    const AppInstanceCheck second = CreateAppInstance(name, 125);
    EXPECT_TRUE(second.otherInstance);
    EXPECT_TRUE(second.existing);
    // The number is part of the name only when it is not 0.
    EXPECT_TRUE(CreateAppInstance(name + L"125", 0).otherInstance);
    // A new name, so this call succeeds and its handle replaces the first one in the global
    // marker.
    EXPECT_FALSE(CreateAppInstance(name, 0).otherInstance);
}

namespace {

// Called from Lua: the pushed number is the result, and the returned 1 tells Lua how many results
// there are.
int RecordThread(lua_State* L) {
    lua_pushnumber(L, GetCurrentThreadId());
    return 1;
}

}  // namespace

TEST(Startup, SilentInstallRunsTheHooksInOrderOnTheCallingThread) {
    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    lua_register(engine.GetState(), "test_thread", RecordThread);
    // Each hook appends its name and thread to `calls`, so one string shows both order and thread.
    // The silent flag starts as false, so finding it true later proves that RunSilentInstall set
    // it.
    const std::string hooks = R"(
        calls = {}
        local function hook(name) return function() calls[#calls + 1] = name .. "@" .. test_thread() end end
        PYMSE_BeforeInstall = hook("BeforeInstall")
        PYMSE_OnInstall = hook("OnInstall")
        PYMSE_BeforeComplete = hook("BeforeComplete")
        PYMSE_AfterComplete = hook("AfterComplete")
        global_install_path = "C:\\Apps\\VelaWallpaper"
        global_ss_install = false)";
    ASSERT_TRUE(engine.DoBufferLua(hooks.data(), hooks.size(), "hooks"));

    InstallSession session(nullptr);
    EXPECT_EQ(RunSilentInstall(session), kExitDone);

    const std::string thread = "@" + std::to_string(GetCurrentThreadId());
    const std::string check = "return table.concat(calls, ' ')";
    lua_State* L = engine.GetState();
    ASSERT_EQ(luaL_dostring(L, check.c_str()), LUA_OK);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "BeforeInstall" + thread + " OnInstall" + thread + " BeforeComplete" +
                                                    thread + " AfterComplete" + thread);
    // Popped only after the text was copied into a std::string, because Lua's pointer is good only
    // while the value is on the stack.
    lua_pop(L, 1);
    EXPECT_TRUE(engine.Lock().GetGlobalBool("global_ss_install"));
    EXPECT_EQ(engine.Lock().GetGlobalText("InstallPath"), L"C:\\Apps\\VelaWallpaper");
}
