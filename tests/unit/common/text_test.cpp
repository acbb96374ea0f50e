#include "common/text.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace vanectl {
namespace {

// The C library of the test process, which never sets a locale, is the
// reference: every byte, those of other encodings included.
TEST(CLocaleText, ClassifiesAndLowersEveryByteAsTheCLibraryDoes) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    EXPECT_EQ(IsSpace(c), std::isspace(byte) != 0) << byte;
    EXPECT_EQ(LowerAscii(c), static_cast<char>(std::tolower(byte))) << byte;
  }
}

TEST(TrimSpace, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace("  ann@example.com \t\r"), "ann@example.com");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
  EXPECT_EQ(TrimSpace("\v\fa\xa0"), "a\xa0");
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
