// Process helpers in this process: look-up of our own name, the device form of a path, privileges.
#include "pymprocesstoolhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "handles.h"
#include "paths.h"
#include "systemtext.h"

namespace {

// Runs the process helpers against the live system: the test process looks itself up in the
// snapshot, a path is built from the real device behind C:, and privilege changes are read back
// from the process token. That token belongs to the whole process, so a privilege left enabled by
// one test is still enabled in the next. PrivilegeEnabled asks the token directly, so those checks
// do not rest on the helpers' own return values.
std::wstring OwnName() { return pym::FileNameOf(pym::ModulePath()); }

TEST(ProcessToolHelp, FindsThisProcessByNameInAnyCase) {
    std::wstring upper = OwnName();
    std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
    const std::vector<DWORD> ids = pym::ProcessIdsByName(upper);
    // Other processes may run under the same executable name, so our id is looked for anywhere in
    // the list rather than expected first.
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
    EXPECT_EQ(pym::FirstProcessIdByName(L"pym-no-such-program.exe"), pym::kNoProcess);
    EXPECT_TRUE(pym::ProcessIdsByName(L"pym-no-such-program.exe").empty());
}

TEST(ProcessToolHelp, EndingNoProcessSucceeds) {
    EXPECT_TRUE(pym::EndProcessPolitely(0));
    EXPECT_TRUE(pym::EndProcessPolitely(pym::kNoProcess));  // no such id: the open fails with 87
}

TEST(ProcessToolHelp, DeviceFormBecomesADrivePath) {
    wchar_t device[MAX_PATH] = {};
    ASSERT_NE(QueryDosDeviceW(L"C:", device, MAX_PATH), 0u);
    std::wstring path;
    ASSERT_TRUE(pym::DevicePathToDrivePath(std::wstring(device) + L"\\dir\\a.exe", path));
    EXPECT_EQ(path, L"C:\\dir\\a.exe");
    // A device no drive names loses its prefix.
    ASSERT_TRUE(pym::DevicePathToDrivePath(L"\\Device\\PymNoSuchVolume\\dir\\a.exe", path));
    EXPECT_EQ(path, L"\\dir\\a.exe");
}

// Whether this process's token has the privilege enabled now.
bool PrivilegeEnabled(const wchar_t* name) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const pym::UniqueHandle token(raw);
    LUID luid{};
    DWORD size = 0;
    // With no buffer this call fails by design but stores the bytes needed in size, which sets the
    // length of block for the second call.
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> block(size);
    if (!LookupPrivilegeValueW(nullptr, name, &luid) ||
        !GetTokenInformation(token.get(), TokenPrivileges, block.data(), size, &size))
        return false;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(block.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
        if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart)
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}

TEST(ProcessToolHelp, DebugPrivilegeIsOnlyHeldWhileTheProcessIsOpened) {
    // Starting from both states tells restoring apart from switching off: a guard that only
    // disabled the privilege at the end would pass with false and fail with true.
    for (const bool before : {false, true}) {
        ASSERT_TRUE(pym::SetPrivilege(L"SeDebugPrivilege", before));
        ASSERT_EQ(PrivilegeEnabled(L"SeDebugPrivilege"), before);
        {
            const pym::ScopedPrivilege debug(L"SeDebugPrivilege");
            EXPECT_TRUE(PrivilegeEnabled(L"SeDebugPrivilege"));
        }
        EXPECT_EQ(PrivilegeEnabled(L"SeDebugPrivilege"), before);
        EXPECT_TRUE(pym::EndProcessPolitely(pym::kNoProcess));
        EXPECT_EQ(PrivilegeEnabled(L"SeDebugPrivilege"), before) << "after ending a process";
    }
    // The last pass starts from true and leaves the privilege enabled, so it is switched off for
    // whatever runs next.
    pym::SetPrivilege(L"SeDebugPrivilege", false);
}

TEST(ProcessToolHelp, PrivilegeSwitch) {
    EXPECT_TRUE(pym::SetPrivilege(L"SeDebugPrivilege", true));
    EXPECT_TRUE(pym::SetPrivilege(L"SeDebugPrivilege", false));
    EXPECT_FALSE(pym::SetPrivilege(L"SeNoSuchPrivilege", true));
}

}  // namespace
