// Process helpers in this process: look-up of our own name, the device form of a path, privileges.
#include "pymprocesstoolhelp.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::wstring OwnName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    return text.substr(text.find_last_of(L'\\') + 1);
}

TEST(ProcessToolHelp, FindsThisProcessByNameInAnyCase) {
    std::wstring upper = OwnName();
    std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
    const std::vector<DWORD> ids = pym::ProcessIdsByName(upper);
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

TEST(ProcessToolHelp, PrivilegeSwitch) {
    EXPECT_TRUE(pym::SetPrivilege(L"SeDebugPrivilege", true));
    EXPECT_TRUE(pym::SetPrivilege(L"SeDebugPrivilege", false));
    EXPECT_FALSE(pym::SetPrivilege(L"SeNoSuchPrivilege", true));
}

}  // namespace
