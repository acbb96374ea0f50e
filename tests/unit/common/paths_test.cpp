#include "common/paths.hpp"

#include <gtest/gtest.h>

namespace vanectl {
namespace {

struct JoinCase {
  std::string home;
  std::string expected;
};

class DataDirJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(DataDirJoin, JoinsAndCleansLexically) {
  EXPECT_EQ(JoinPath({GetParam().home, ".ostrevane", "credentials"}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Homes, DataDirJoin,
                         testing::Values(JoinCase{"/root", "/root/.ostrevane/credentials"},
                                         JoinCase{"/", "/.ostrevane/credentials"},
                                         JoinCase{"", ".ostrevane/credentials"},
                                         JoinCase{"/home//ann/./x/../", "/home/ann/.ostrevane/credentials"}));

TEST(CleanPath, ResolvesDotDotAgainstThePreviousElement) {
  EXPECT_EQ(CleanPath("/a/configs/../../x"), "/x");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("a/../.."), "..");
  EXPECT_EQ(CleanPath("a/.."), ".");
  EXPECT_EQ(CleanPath("/cfg//sub/"), "/cfg/sub");
}

}  // namespace
}  // namespace vanectl
