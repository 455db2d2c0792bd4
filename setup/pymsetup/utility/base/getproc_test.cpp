// Typed export look-ups: calls through the typed pointers into kernel32, and the look-ups that find nothing.
#include "getproc.h"

#include <gtest/gtest.h>

#include <type_traits>

// Exported by the test program itself: GetProcAddress with a null module would find it there.
extern "C" __declspec(dllexport) int PymGetProcProbe() { return 42; }

namespace {

TEST(GetProc, ReturnsATypedPointerThatCallsTheExport) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    const auto processId = pym::GetProc<DWORD WINAPI()>(kernel, "GetCurrentProcessId");
    static_assert(std::is_same_v<decltype(processId), DWORD(WINAPI* const)()>);
    ASSERT_NE(processId, nullptr);
    EXPECT_EQ(processId(), GetCurrentProcessId());

    // Arguments go through the export's own calling convention.
    const auto length = pym::GetProc<int WINAPI(LPCWSTR)>(kernel, "lstrlenW");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length(L"wallpaper"), 9);
    const auto multiply = pym::GetProc<int WINAPI(int, int, int)>(kernel, "MulDiv");
    ASSERT_NE(multiply, nullptr);
    EXPECT_EQ(multiply(300, 7, 4), 525);
}

TEST(GetProc, NothingForAMissingExportOrModule) {
    EXPECT_EQ(pym::GetProc<DWORD WINAPI()>(GetModuleHandleW(L"kernel32.dll"), "PymNoSuchExport"), nullptr);
    // A null module is no look-up in the program's own module.
    const auto own = pym::GetProc<int()>(GetModuleHandleW(nullptr), "PymGetProcProbe");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own(), 42);
    EXPECT_EQ(pym::GetProc<int()>(nullptr, "PymGetProcProbe"), nullptr);
}

}  // namespace
