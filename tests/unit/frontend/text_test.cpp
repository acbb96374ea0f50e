#include "frontend/text.hpp"

#include <gtest/gtest.h>

namespace vanectl {
namespace {

TEST(ParseDecimal, ConnectionTypeAnswers) {
  const std::pair<const char*, std::optional<long long>> answers[] = {
      {"0", 0},  {"00", 0},  {"-0", 0}, {"+0", 0},
      {"1", 1},  {"2", 2},   {"-7", -7},
      {"", std::nullopt},     {"udp", std::nullopt}, {"0\r", std::nullopt}, {" 0", std::nullopt},
      {"+", std::nullopt},    {"-", std::nullopt},   {"+-1", std::nullopt}, {"--1", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : answers) EXPECT_EQ(ParseDecimal(text), expected) << '"' << text << '"';
}

TEST(TrimSpace, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace("  ann@example.com \t\r"), "ann@example.com");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
}

}  // namespace
}  // namespace vanectl
