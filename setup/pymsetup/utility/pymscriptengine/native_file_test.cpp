// The file natives: the shell operation's flags in attended and unattended runs, the bounded retry of a held
// file, and a moved tree that takes its new parent's permissions instead of keeping its own.
#include "native_file.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "handles.h"
#include "pymscriptengine.h"
#include "systemtext.h"
#include "textconv.h"

namespace {

TEST(ShellOperationFlags, UnattendedRunsShowNoShellDialog) {
    constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    const struct {
        FILEOP_FLAGS attended;  // copy 0x214, move and quiet delete 0x614, delete 0x14
        FILEOP_FLAGS unattended;
    } cases[] = {{0x214, kNoUi}, {0x614, kNoUi}, {0x14, kNoUi}};
    for (const auto& c : cases) {
        EXPECT_EQ(pym::ShellOperationFlags(c.attended, false), c.attended) << c.attended;
        EXPECT_EQ(pym::ShellOperationFlags(c.attended, true), c.unattended) << c.attended;
    }
    // Never asks for the recycle bin, attended or not.
    EXPECT_EQ(pym::ShellOperationFlags(0x14, true) & FOF_ALLOWUNDO, 0);
}

// An attempt that fails with `error` for `failures` tries, then succeeds; the pauses it was given.
struct Scripted {
    DWORD error;
    int failures;
    int tries = 0;
    std::vector<DWORD> pauses{};
    DWORD Run() {
        return pym::RetryWhileHeld([this] { return ++tries <= failures ? error : 0; },
                                   [this](DWORD ms) { pauses.push_back(ms); });
    }
};

DWORD Sum(const std::vector<DWORD>& pauses) {
    DWORD sum = 0;
    for (const DWORD ms : pauses) sum += ms;
    return sum;
}

TEST(RetryWhileHeld, TriesAgainWhileTheFileIsHeld) {
    for (const DWORD held :
         {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_LOCK_VIOLATION}, DWORD{0x78}}) {
        Scripted released{held, 3};
        EXPECT_EQ(released.Run(), 0u) << held;
        EXPECT_EQ(released.tries, 4) << held;
        EXPECT_EQ(released.pauses, (std::vector<DWORD>{25, 50, 100})) << held;
    }
}

TEST(RetryWhileHeld, AFileThatStaysHeldFailsWithinTheBound) {
    Scripted held{ERROR_SHARING_VIOLATION, 1000};
    EXPECT_EQ(held.Run(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(held.tries, pym::kHoldTries);
    EXPECT_EQ(Sum(held.pauses), pym::kHoldPauseTotalMs);
    EXPECT_LE(Sum(held.pauses), 2000u);
}

TEST(RetryWhileHeld, OtherFailuresAndSuccessAreNotRetried) {
    for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_DIR_NOT_EMPTY}, DWORD{ERROR_PATH_NOT_FOUND}}) {
        Scripted other{error, 1000};
        EXPECT_EQ(other.Run(), error);
        EXPECT_EQ(other.tries, 1);
        EXPECT_TRUE(other.pauses.empty());
    }
    Scripted success{ERROR_SHARING_VIOLATION, 0};
    EXPECT_EQ(success.Run(), 0u);
    EXPECT_EQ(success.tries, 1);
}

}  // namespace

namespace {

// The allowed and denied rules of the path's DACL as (kind, account, access); empty when it cannot be read.
std::set<std::tuple<int, std::wstring, DWORD>> Rules(const std::wstring& path) {
    std::set<std::tuple<int, std::wstring, DWORD>> rules;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return rules;
    const pym::UniqueLocalBlock<void> owner(descriptor);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);  // the denied form has the same layout
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE && ace->Header.AceType != ACCESS_DENIED_ACE_TYPE) continue;
        wchar_t* sid = nullptr;
        if (!ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid)) continue;
        const pym::UniqueLocalBlock<wchar_t> text(sid);
        rules.emplace(ace->Header.AceType, sid, ace->Mask);
    }
    return rules;
}

// A rule of its own, inheritance off: as a folder may carry that was made in a protected folder.
bool Protect(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    const pym::UniqueLocalBlock<void> owner(descriptor);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr) == ERROR_SUCCESS;
}

TEST(ShellMove, MovedFolderTakesItsNewParentsPermissions) {
    const std::wstring root = pym::TempFolder() + L"pym_move_permissions";
    SHFILEOPSTRUCTW wipe = {};
    const std::wstring wipeFrom = root + L'\0';
    wipe.wFunc = FO_DELETE;
    wipe.pFrom = wipeFrom.c_str();
    wipe.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&wipe);
    const std::wstring runtime = root + L"\\from\\cef3_89.0.15";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, runtime.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (root + L"\\to").c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(Protect(runtime));
    const std::wstring parent = root + L"\\to";
    ASSERT_FALSE(Rules(parent).empty());
    ASSERT_NE(Rules(runtime), Rules(parent)) << "the rule of its own shows";

    PymScriptEngine& engine = PymScriptEngine::GetInstance();
    const std::string code =
        "assert(Lua_MoveFile([[" + pym::WideToUtf8(runtime) + "]], [[" + pym::WideToUtf8(root) + "\\to\\]]))";
    ASSERT_TRUE(engine.DoBufferLua(code.data(), code.size(), "move"));
    const std::wstring moved = root + L"\\to\\cef3_89.0.15";
    ASSERT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
    // The rules its new parent hands down, and nothing of its own (Wine keeps no protection flag to look at).
    EXPECT_EQ(Rules(moved), Rules(parent));
    SHFileOperationW(&wipe);
}

}  // namespace
