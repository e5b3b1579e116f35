/*
 * Checks that the engine finds its own program as an absolute path to an existing file, here the
 * test binary.
 */
#include "platform/own_program.h"

#include <gtest/gtest.h>

namespace tervane {
namespace {

TEST(OwnProgram, IsThisTestProgramsFile) {
  const auto self = OwnProgramPath();
  ASSERT_TRUE(self) << self.failure().text();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->stem(), "engine_unit_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*self));
}

}  // namespace
}  // namespace tervane
