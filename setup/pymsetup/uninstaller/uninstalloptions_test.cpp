// The uninstaller's options: names in any case and with either prefix, values, and what is refused.
#include "uninstalloptions.h"

#include <gtest/gtest.h>

TEST(UninstallOptions, FlagsAndValues) {
    const UninstallOptions o =
        ParseUninstallOptions({L"-s", L"/clearuserdata", L"/KeepUserSetting", L"/ReasonID", L"1,3", L"/Suggest",
                               L"a \"b\"", L"/InstallDir", L"C:\\x y", L"/AfterPid", L"4242"});
    EXPECT_TRUE(o.silent);
    EXPECT_TRUE(o.wait);  // silent runs always wait for the copy
    EXPECT_TRUE(o.clearUserData);
    EXPECT_TRUE(o.keepUserSetting);
    EXPECT_TRUE(o.feedback);
    EXPECT_EQ(o.reasonId, L"1,3");
    EXPECT_EQ(o.suggest, L"a \"b\"");
    EXPECT_EQ(o.contact, L"");
    EXPECT_EQ(o.installDir, L"C:\\x y");
    EXPECT_EQ(o.afterPid, 4242u);
    EXPECT_EQ(o.error, L"");
}

TEST(UninstallOptions, DefaultsWithoutArguments) {
    const UninstallOptions o = ParseUninstallOptions({});
    EXPECT_FALSE(o.silent || o.wait || o.clearUserData || o.keepUserSetting || o.feedback);
    EXPECT_EQ(o.installDir, L"");
    EXPECT_EQ(o.afterPid, 0u);
}

TEST(UninstallOptions, UnknownOptionOrMissingValueIsAnError) {
    EXPECT_EQ(ParseUninstallOptions({L"/S", L"/Quiet"}).error, L"/Quiet");
    EXPECT_EQ(ParseUninstallOptions({L"/Contact"}).error, L"/Contact");
    EXPECT_EQ(ParseUninstallOptions({L"stray"}).error, L"stray");
    // A value is taken as it is, even when it looks like an option.
    EXPECT_EQ(ParseUninstallOptions({L"/Suggest", L"/S"}).suggest, L"/S");
    EXPECT_FALSE(ParseUninstallOptions({L"/Suggest", L"/S"}).silent);
}
