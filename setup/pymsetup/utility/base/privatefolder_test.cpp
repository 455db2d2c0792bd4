// The private folder: new each time, under the temp folder; its descriptor's protected entries by elevation.
#include "privatefolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "handles.h"
#include "systemtext.h"

// Checks the private folders from three sides: the names and places CreatePrivateFolder gives
// them, the security descriptor as built in memory, and the scratch folder used in place of the
// temp folder. Expected paths are made by putting text straight after pym::TempFolder(), which
// relies on that path ending in a separator. Folders made directly through CreatePrivateFolder are
// removed within their test, while the scratch folder is left to the end of the process.
TEST(PrivateFolder, NewFolderEachTimeUnderTheTempFolder) {
    std::wstring first, second;
    ASSERT_TRUE(CreatePrivateFolder(L"PymTest-", first));
    ASSERT_TRUE(CreatePrivateFolder(L"PymTest-", second));
    EXPECT_NE(first, second);
    const std::wstring temp = pym::TempFolder();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with this prefix.
    EXPECT_EQ(first.rfind(temp + L"PymTest-", 0), 0u);
    EXPECT_TRUE(GetFileAttributesW(first.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryW(first.c_str());
    RemoveDirectoryW(second.c_str());
}

TEST(PrivateFolder, OnlyTheNamesItMakesCountAsPrivateFolderNames) {
    std::wstring made;
    ASSERT_TRUE(CreatePrivateFolder(L"PymTest-", made));
    // Only the name is judged, so the folder can go before the cases run.
    RemoveDirectoryW(made.c_str());
    // The last 36 units are the GUID without its braces; the cases reuse it and vary what stands
    // around it.
    const std::wstring guid = made.substr(made.size() - 36);
    const std::wstring temp = pym::TempFolder();
    const struct {
        std::wstring folder;
        bool counts;
    } cases[] = {
        {made, true},
        {temp + L"pymtest-" + guid, true},                     // letter case aside
        {temp + L"PymOther-" + guid, false},                   // another prefix
        {temp + L"PymTest-" + guid + L"x", false},             // longer
        {temp + L"PymTest-" + std::wstring(36, L'z'), false},  // no GUID
        {L"C:\\Downloads\\PymTest-" + guid, false},            // not in the temp folder
        {made + L"\\sub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPrivateFolderName(L"PymTest-", c.folder), c.counts) << c.folder;
}

// Wine keeps no Windows security on its files, so the descriptor is checked as it is handed to the system: elevated,
// SYSTEM and Administrators only, Administrators owning it; otherwise the user as well, the owner left to the token.
TEST(PrivateFolder, DescriptorGrantsOnlySystemAdministratorsAndUnlessElevatedTheUser) {
    BYTE user[SECURITY_MAX_SID_SIZE] = {}, system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
    // CreateWellKnownSid reads the buffer's size from this variable and writes the SID's length
    // back, so it has to be set again before the next call.
    size = sizeof admins;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
    pym::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    // Large enough for the TOKEN_USER structure and the longest SID (68 bytes) behind it, so no
    // size query comes first.
    BYTE tokenUser[256] = {};
    DWORD got = 0;
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, tokenUser, sizeof tokenUser, &got));
    CopySid(sizeof user, user, reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid);

    const struct {
        bool elevated;
        // Listed in the order PrivateSecurity adds them, since the entries are compared by index:
        // the user stands in front when not elevated.
        std::vector<PSID> entries;
        PSID owner;
    } cases[] = {
        {true, {system, admins}, admins},
        {false, {user, system, admins}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
        PrivateSecurity security(c.elevated);
        SECURITY_ATTRIBUTES* attributes = security.Attributes();
        ASSERT_NE(attributes, nullptr);
        EXPECT_FALSE(attributes->bInheritHandle);
        const auto descriptor = static_cast<PSECURITY_DESCRIPTOR>(attributes->lpSecurityDescriptor);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        PSID owner = nullptr;
        BOOL defaulted = TRUE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        // A null owner is expected when not elevated, because the constructor then sets none; the
        // pointer is tested before EqualSid reads it.
        EXPECT_TRUE(c.owner ? owner && EqualSid(owner, c.owner) : owner == nullptr);
        BOOL present = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        ASSERT_TRUE(present && dacl);
        // A differing count ends the test here, so the loop below cannot index past c.entries.
        ASSERT_EQ(dacl->AceCount, c.entries.size());
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
            EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
            // SidStart is the first DWORD of the SID stored inside the entry, so its address
            // serves as the SID pointer.
            EXPECT_TRUE(EqualSid(&ace->SidStart, c.entries[i]));
            EXPECT_FALSE(c.elevated && EqualSid(&ace->SidStart, user)) << "the plain user has an entry";
        }
    }
}

// The folder follows the token: an elevated uninstaller gets the descriptor without the user.
TEST(PrivateFolder, DefaultFollowsTheTokensElevation) {
    PrivateSecurity byToken, elevated(true), plain(false);
    // The number of entries is enough to tell the two kinds apart: two when elevated, three with
    // the user.
    const auto aceCount = [](PrivateSecurity& security) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(security.Attributes()->lpSecurityDescriptor, &present, &dacl, &defaulted);
        return dacl ? dacl->AceCount : 0;
    };
    // `byToken` took the constructor's default argument, so it must match whichever explicit
    // object ProcessIsElevated() selects.
    EXPECT_EQ(aceCount(byToken), aceCount(ProcessIsElevated() ? elevated : plain));
}

// Scratch files asked for in the temp folder itself go to this process's own private folder, the same each time.
TEST(PrivateFolder, ScratchFilesOfTheTempFolderGoToAPrivateFolder) {
    const std::wstring temp = pym::TempFolder();
    const std::wstring scratch = ScratchFolderFor(temp);
    EXPECT_EQ(scratch.rfind(temp + L"PymScratch-", 0), 0u) << scratch;
    EXPECT_TRUE(GetFileAttributesW(scratch.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // Drops the final separator; SameFolder must still take the result for the temp folder.
    const std::wstring withoutSeparator = temp.substr(0, temp.size() - 1);
    // Equality also shows that the folder is made once, as a second creation would carry a new
    // GUID.
    EXPECT_EQ(ScratchFolderFor(withoutSeparator), scratch);
    // This folder is not created: ScratchFolderFor only compares the path and hands any other one
    // back without looking at the disk.
    const std::wstring other = temp + L"elsewhere";
    EXPECT_EQ(ScratchFolderFor(other), other);
}
