// Test programs that carry an edition resource load it before their tests, as the engine programs do at start.
#include <gtest/gtest.h>

#include "edition.h"

namespace {

class EditionEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(pym::edition::Load()) << "the test program's edition resource"; }
};

[[maybe_unused]] ::testing::Environment* const g_edition = ::testing::AddGlobalTestEnvironment(new EditionEnvironment);

}  // namespace
