// Resources of the program's own module: the test executable's manifest, a missing resource, unusable views.
#include "ownresource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OwnResource, ViewsTheManifestOfThisProgram) {
    const std::optional<pym::ResourceView> manifest =
        pym::OwnResource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    ASSERT_TRUE(manifest.has_value());
    ASSERT_NE(manifest->bytes, nullptr);
    const std::string text(static_cast<const char*>(manifest->bytes), manifest->size);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("</assembly>"), std::string::npos);
    EXPECT_TRUE(pym::UsableResource(*manifest));
}

TEST(OwnResource, NoneForAMissingResourceWithTheErrorSet) {
    const struct {
        const wchar_t* type;
        const wchar_t* name;
        DWORD error;
    } cases[] = {
        {L"PYMNOSUCHTYPE", L"ANY", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(77), ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(pym::OwnResource(c.type, c.name).has_value());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Numbered types and names (the skin is ZIP #249) are traced as numbers, never read as text.
TEST(CheckedOwnResource, TakesNumberedResources) {
    const struct {
        const wchar_t* type;
        const wchar_t* name;
        bool damaged;  // there, but no digest recorded for it
    } cases[] = {
        {MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), true},
        {L"ZIP", MAKEINTRESOURCEW(249), false},
    };
    for (const auto& c : cases) {
        bool damaged = !c.damaged;
        EXPECT_FALSE(pym::CheckedOwnResource(c.type, c.name, &damaged).has_value());
        EXPECT_EQ(damaged, c.damaged);
    }
}

TEST(OwnResource, UnlockedOrEmptyViewsAreNotUsable) {
    const char byte = 0;
    EXPECT_FALSE(pym::UsableResource(pym::ResourceView{}));
    EXPECT_FALSE(pym::UsableResource(pym::ResourceView{&byte, 0}));
    EXPECT_TRUE(pym::UsableResource(pym::ResourceView{&byte, 1}));
}

}  // namespace
