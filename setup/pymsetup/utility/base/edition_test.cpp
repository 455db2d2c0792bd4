// Reading an edition: every entry present, names not empty, anything else refused with its reason.
#include "edition.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "textconv.h"

namespace {

// Every entry the engine needs: the names and endpoints, then each text.
std::vector<std::wstring> CompleteEntries() {
    // The first entry is the format marker: the refusal test changes it to 2 and the whole edition
    // is turned down. `stat_dispatch_host` is empty on purpose, since an empty value is accepted
    // there, while an empty `install_folder` is refused.
    std::vector<std::wstring> entries = {L"pym-edition=1",
                                         L"install_folder=Acme",
                                         L"install_log=AcmeInstall",
                                         L"uninstall_log=AcmeUn",
                                         L"registry_key=SOFTWARE\\Acme",
                                         L"stat_library=stats.dll",
                                         L"helper_folder=Acme\\H",
                                         L"instance=Global\\{B3F1}",
                                         L"startup_value=Acme",
                                         L"app_window_class=AcmeWnd",
                                         L"uninstall_folder_prefix=AcmeU-",
                                         L"stat_dispatch_host=",
                                         L"install_number_url=http://127.0.0.1:1/n"};
    // Walking the table keeps this list complete by itself: a text added to `kEditionTexts` gets
    // its entry here without a change to the test.
    for (const pym::EditionTextInfo& text : pym::kEditionTexts) {
        const std::string key = text.key;
        // The key is widened character by character, which holds only for ASCII keys; the English
        // text is UTF-8 and needs the real conversion. The first entry made is
        // `text.window_title=%s Setup`.
        entries.push_back(L"text." + std::wstring(key.begin(), key.end()) + L"=" + pym::Utf8ToWide(text.english));
    }
    return entries;
}

const std::vector<std::wstring> kComplete = CompleteEntries();

// Ends each entry with its own null, the last one included: `a=1` and `b=2` become eight
// characters. The null is added as a character, because an empty string literal would add nothing.
std::wstring Joined(const std::vector<std::wstring>& entries) {
    std::wstring text;
    for (const std::wstring& e : entries) text += e + L'\0';
    return text;
}

// The size goes over in bytes, not characters, and counts the last entry's null.
bool Load(const std::wstring& text, std::wstring& error) {
    return pym::edition::LoadFrom(text.data(), text.size() * sizeof(wchar_t), error);
}

}  // namespace

TEST(Edition, CompleteEditionGivesItsValues) {
    std::vector<std::wstring> entries = kComplete;
    // A key the engine does not know must not make the load fail.
    entries.push_back(L"later_key=kept for a later engine");
    entries.push_back(L"helper_folder=Acme\\Later=Wins");  // '=' inside a value; a repeated key: the last one
    std::wstring error;
    ASSERT_TRUE(Load(Joined(entries), error)) << error;
    EXPECT_EQ(pym::edition::InstallFolderName(), L"Acme");
    EXPECT_EQ(pym::edition::HelperFolder(), L"Acme\\Later=Wins");
    EXPECT_EQ(pym::edition::StatDispatchHost(), L"");
    EXPECT_EQ(pym::edition::InstallNumberUrl(), L"http://127.0.0.1:1/n");
    EXPECT_EQ(pym::edition::Text(pym::EditionText::WindowTitle, {L"Acme"}), L"Acme Setup");
}

TEST(Edition, DamagedEditionsAreRefusedAndKeepTheLoadedOne) {
    std::wstring error;
    ASSERT_TRUE(Load(Joined(kComplete), error));
    // Leaves one entry out. The `=` is part of the match, so a key that merely begins with the
    // same letters stays.
    auto without = [](const std::wstring& key) {
        std::vector<std::wstring> entries;
        for (const std::wstring& e : kComplete)
            if (e.rfind(key + L"=", 0) != 0) entries.push_back(e);
        return Joined(entries);
    };
    // Swaps the whole entry, key included, so a row can also supply one with no `=` at all. A key
    // that matches nothing leaves the edition complete, and the row then fails because the load
    // succeeds.
    auto replaced = [](const std::wstring& key, const std::wstring& entry) {
        std::vector<std::wstring> entries = kComplete;
        for (std::wstring& e : entries)
            if (e.rfind(key + L"=", 0) == 0) e = entry;
        return Joined(entries);
    };
    const struct {
        std::wstring text;
        std::wstring reason;
    } cases[] = {
        {L"", L"empty"},
        {Joined({L"pym-edition=2", L"install_folder=Acme"}), L"not an edition of this engine's format"},
        {Joined(kComplete).substr(0, Joined(kComplete).size() - 1), L"an entry without its end"},
        {without(L"instance"), L"no instance"},
        {without(L"text.feedback_skip"), L"no text.feedback_skip"},
        {replaced(L"install_folder", L"install_folder="), L"empty install_folder"},
        {replaced(L"startup_value", L"startup_value"), L"an entry without '=': startup_value"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(c.text, error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
    // The string stops at the first null and holds two characters; the third byte read below is
    // its own terminator. Three bytes cannot be whole two-byte characters.
    std::string odd = "ab\0";
    EXPECT_FALSE(pym::edition::LoadFrom(odd.data(), 3, error));
    EXPECT_EQ(error, L"not UTF-16 text");
    EXPECT_EQ(pym::edition::InstallFolderName(), L"Acme");  // the complete one stays
}

TEST(Edition, SettingsHaveTheirDefaultsInAnOlderEditionAndOnlyTheirOwnValues) {
    // In rows that do not load, only `reason` is compared; the scope and the flags are fillers.
    const struct {
        std::vector<std::wstring> added;
        bool loads;
        const wchar_t* scope;
        bool perUser, nsis;
        const wchar_t* reason;
    } cases[] = {
        {{}, true, L"machine", false, false, L""},  // an edition written before the settings
        {{L"scope=user"}, true, L"user", true, false, L""},
        {{L"scope=machine", L"nsis-switches=1"}, true, L"machine", false, true, L""},
        {{L"scope=user", L"nsis-switches=0"}, true, L"user", true, false, L""},
        {{L"scope=User"}, false, L"", false, false, L"scope=User: not one of machine|user"},
        {{L"scope="}, false, L"", false, false, L"scope=: not one of machine|user"},
        {{L"nsis-switches=true"}, false, L"", false, false, L"nsis-switches=true: not one of 0|1"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> entries = kComplete;
        entries.insert(entries.end(), c.added.begin(), c.added.end());
        std::wstring error;
        // The loaded edition outlives each row, so every row starts from the complete one. Without
        // this, the refused `scope=User` row would still find `user` from the row before it and
        // not `machine`.
        ASSERT_TRUE(Load(Joined(kComplete), error)) << error;
        EXPECT_EQ(Load(Joined(entries), error), c.loads) << c.reason;
        if (!c.loads) {
            EXPECT_EQ(error, c.reason);
            EXPECT_EQ(pym::edition::InstallScope(), L"machine");  // the loaded one stays
            continue;
        }
        EXPECT_EQ(pym::edition::InstallScope(), c.scope) << c.scope;
        EXPECT_EQ(pym::edition::PerUser(), c.perUser) << c.scope;
        EXPECT_EQ(pym::edition::NsisSwitches(), c.nsis) << c.scope;
    }
}

TEST(Edition, ConversionsAreFilledInOrderAndNeverFormatted) {
    const struct {
        const wchar_t* text;
        // The list's backing array lives as long as `cases`, because initialising the aggregate
        // extends it; a list assigned later would dangle.
        std::initializer_list<std::wstring> values;
        const wchar_t* filled;
    } cases[] = {
        {L"%s Setup", {L"Acme"}, L"Acme Setup"},
        {L"Installing...  (%d%%)", {L"42"}, L"Installing...  (42%)"},
        {L"needs %0.2fMB", {L"1.50"}, L"needs 1.50MB"},
        {L"error %u in %s", {L"5", L"C:\\x"}, L"error 5 in C:\\x"},
        {L"%s and %s", {L"one"}, L"one and %s"},   // a conversion without a value stays
        {L"%n %x %ls %", {L"v"}, L"%n %x %ls %"},  // what the texts never use stays as it is
        {L"no conversion", {L"unused"}, L"no conversion"},
        {L"%s", {L"%d%%"}, L"%d%%"},  // a value is never read for conversions
    };
    // In `Installing...  (%d%%)` the value 42 replaces `%d` and `%%` shrinks to one percent sign.
    // Inserted text is not scanned again, so the value `%d%%` comes out with both its percent
    // signs.
    for (const auto& c : cases) EXPECT_EQ(pym::edition::FillConversions(c.text, c.values), c.filled) << c.text;
}
