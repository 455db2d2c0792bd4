// The error line format every step of the builder reports in.
#include "diagnostics.h"

#include <gtest/gtest.h>

namespace pymbuild {

TEST(Diagnostics, LinesReadAsCompilerErrors) {
    Diagnostics d;
    d.Add("edition.lua", 12, "unknown key \"nmae\"");
    d.Add("skin", 0, "no Layout/Layout.xml");
    ASSERT_EQ(d.List().size(), 2u);
    EXPECT_EQ(d.List()[0].Text(), "edition.lua:12: unknown key \"nmae\"");
    EXPECT_EQ(d.List()[1].Text(), "skin: no Layout/Layout.xml");
}

}  // namespace pymbuild
