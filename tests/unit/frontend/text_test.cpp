#include "frontend/text.hpp"

#include <gtest/gtest.h>

namespace vanectl {
namespace {

TEST(TrimSpace, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace("  ann@example.com \t\r"), "ann@example.com");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
}

// Command words and the consent answer are compared after lowering; bytes
// of other encodings pass unchanged.
TEST(ToLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ToLower("--HeLP"), "--help");
  EXPECT_EQ(ToLower("NO\r"), "no\r");
  EXPECT_EQ(ToLower("\xC3\x84\xC9"), "\xC3\x84\xC9");
}

}  // namespace
}  // namespace vanectl
