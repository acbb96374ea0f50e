#include "frontend/byte_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vanectl {
namespace {

TEST(FormatBytes, MatchesTheDisplayTable) {
  const std::pair<std::uint64_t, const char*> table[] = {
      {0, "0 B"},         {9, "9 B"},          {10, "10 B"},        {999, "999 B"},      {1000, "1.0 kB"},
      {1049, "1.0 kB"},   {1050, "1.1 kB"},    {9949, "9.9 kB"},    {9950, "10 kB"},     {122500, "122 kB"},
      {123456, "124 kB"}, {999999, "1000 kB"}, {1000000, "1.0 MB"}, {1234567, "1.2 MB"},
  };
  for (const auto& [count, printed] : table) EXPECT_EQ(FormatBytes(count), printed) << count;
}

TEST(FormatBytes, ReachesTheLargestUnitsWithoutOverflow) {
  EXPECT_EQ(FormatBytes(1000000000000ULL), "1.0 TB");
  EXPECT_EQ(FormatBytes(UINT64_MAX), "18 EB");
}

}  // namespace
}  // namespace vanectl
