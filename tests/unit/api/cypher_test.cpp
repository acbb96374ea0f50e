/*
 * Pins down how a published host name turns into a base URL: its digits spell a name and its
 * region token picks the domain suffix. The first two suites drive the digit decoding and the
 * region table directly through a loaded Cypher, and the last one runs both through
 * DiscoveredBaseUrl. Refusals are compared by their exact text, which also shows the order of the
 * checks: a region token must be present, then known, and after that the digits must decode.
 */
#include "api/cypher.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/discovered_url.hpp"

namespace vanectl {
namespace {

struct DecodeCase {
  std::string digits;
  std::string text;  // empty with `error` set: an error is expected
  std::string error;
};

class DigitDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(DigitDecoding, DecodesOrRefuses) {
  auto decoded = LoadCypher().DecodeDigits(GetParam().digits);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
    EXPECT_EQ(*decoded, GetParam().text);
  } else {
    ASSERT_FALSE(decoded.has_value()) << *decoded;
    EXPECT_EQ(decoded.error().Text(), GetParam().error);
  }
}

// Digits 0 to 6 stand alone, while 7, 8 and 9 open a two-digit code. So 3838482185051 reads 3, 83,
// 84, 82, 1, 85, 0, 5, 1 and gives "ostrevane", while 82037 reads 82, 0, 3 and is left with a lone
// 7. An empty string decodes to an empty text, not to an error.
INSTANTIATE_TEST_SUITE_P(
    Strings, DigitDecoding,
    testing::Values(DecodeCase{"3838482185051", "ostrevane", ""}, DecodeCase{"8203", "rao", ""}, DecodeCase{"", "", ""},
                    DecodeCase{"0123456", "aeioun-", ""}, DecodeCase{"707172737475767778798089", "bcdfghjklmpz", ""},
                    DecodeCase{"9099", "09", ""}, DecodeCase{"7777", "kk", ""},
                    DecodeCase{"8203"
                               "7",
                               "", "coded name ends inside a two-digit code"},
                    DecodeCase{"9", "", "coded name ends inside a two-digit code"},
                    DecodeCase{"12a", "", "coded name holds a character outside the digit table"}));

TEST(RegionTable, LooksUpExactlyAndCaseSensitively) {
  Cypher cypher = LoadCypher();
  EXPECT_EQ(cypher.RegionSuffix("eu-west").value_or("?"), "com");
  EXPECT_EQ(cypher.RegionSuffix("sa-east").value_or("?"), "com.br");
  EXPECT_EQ(cypher.RegionSuffix("oc-south").value_or("?"), "com.au");
  for (const char* token : {"EU-WEST", "Eu-west", "eu-wes", "eu-west ", ""}) {
    auto missing = cypher.RegionSuffix(token);
    ASSERT_FALSE(missing.has_value()) << token;
    EXPECT_EQ(missing.error().Text(), "Undefined error.");
  }
}

using std::string_literals::operator""s;

// The s suffix keeps the full length of the literal; built from a plain literal, the string would
// stop at its first NUL.
const std::string kBinaryName = "zhos \0eu-east\0\0-ad\xf7\xff\x87JJvv"s;

struct NameCase {
  std::string name;
  std::string result;  // the URL, or the error text
  bool ok;
};

class PublishedName : public testing::TestWithParam<NameCase> {};

TEST_P(PublishedName, GivesTheBaseUrlOrAnError) {
  auto url = DiscoveredBaseUrl(LoadCypher(), GetParam().name);
  ASSERT_EQ(url.has_value(), GetParam().ok) << GetParam().name;
  EXPECT_EQ(url ? *url : url.error().Text(), GetParam().result);
}

// The digits are joined across hyphens and dots: 383848, 2185 and 051 make 3838482185051, and in
// h82.us-east.03 the parts 82 and 03 make 8203, "rao". A region in capitals is still taken as a
// token, so it fails in the lookup and not as a missing token.
INSTANTIATE_TEST_SUITE_P(
    Names, PublishedName,
    testing::Values(
        NameCase{"n383848-2185-051.eu-west.edge.example", "https://api.ostrevane.com", true},
        NameCase{"h8203.us-east.edge.example", "https://api.rao.io", true},
        // The leftmost token, its second word as long as possible.
        NameCase{"h8203.ap-north-east.edge", "https://api.rao.co.jp", true},
        NameCase{"h82.us-east.03.eu-west.example", "https://api.rao.io", true},
        // No digits: no host name at all, in plain text or among NULs and bytes outside ASCII.
        NameCase{"edge.eu-west.example", "no coded name in the published name \"edge.eu-west.example\"", false},
        NameCase{kBinaryName, "no coded name in the published name \"" + kBinaryName + "\"", false},
        NameCase{"h8203.EU-WEST.example", "Undefined error.", false},
        NameCase{"h8203.xeu-west.example", "Undefined error.", false},
        // The region is looked up before the digits are decoded.
        NameCase{"h82037.xx-yy.example", "Undefined error.", false},
        NameCase{"h82037.us-east.example", "coded name ends inside a two-digit code", false},
        NameCase{"h8203.useast.example", "no region token in the published name \"h8203.useast.example\"", false},
        NameCase{"", "no region token in the published name \"\"", false}));

}  // namespace
}  // namespace vanectl
