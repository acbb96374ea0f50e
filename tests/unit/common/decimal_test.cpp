#include "common/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vanectl {
namespace {

// One reader for pid files, OpenVPN's counters and the answers at prompts:
// the whole text, one optional sign, then digits only.
TEST(ParseDecimal, AcceptsOneSignThenDigitsOnly) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"00", 0},
      {"-0", 0},
      {"+0", 0},
      {"1", 1},
      {"2", 2},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", std::nullopt},
      {"udp", std::nullopt},
      {"0\r", std::nullopt},
      {" 0", std::nullopt},
      {"1 ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = ParseDecimal(text);
    if (expected) {
      ASSERT_TRUE(parsed) << '"' << text << "\": " << parsed.error().Text();
      EXPECT_EQ(*parsed, *expected) << '"' << text << '"';
    } else {
      EXPECT_FALSE(parsed) << '"' << text << "\" read as " << *parsed;
    }
  }
}

// The text shows up in the messages of the callers (a bad counter in the
// status file, say), so it is quoted as it was.
TEST(ParseDecimal, ErrorsQuoteTheText) {
  EXPECT_EQ(ParseDecimal("12ab").error().Text(), "\"12ab\": not a decimal integer");
  EXPECT_EQ(ParseDecimal("").error().Text(), "\"\": not a decimal integer");
  EXPECT_EQ(ParseDecimal("+-1").error().Text(), "\"+-1\": not a decimal integer");
  EXPECT_EQ(ParseDecimal("99999999999999999999").error().Text(), "\"99999999999999999999\": out of the 64-bit range");
}

}  // namespace
}  // namespace vanectl
