/*
 * Checks how JSON from the API becomes the program's records, and how request bodies become JSON.
 * Decoding is lenient: keys match without regard to case, unknown keys are passed over, and an
 * unfit list element or transit location leaves an empty value where it stood instead of failing
 * the whole record. Encoding is strict about its shape, since the bodies are compared as exact
 * text.
 */
#include "api/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/constants.hpp"
#include "support/json_list.hpp"

namespace vanectl {
namespace {

using testing_support::DecodeList;

// Uses EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions that
// return void. After a failed decode the test goes on with whatever the location holds.
Location LocationFrom(const std::string& text) {
  Location location;
  EXPECT_TRUE(DecodeJsonText(text, location).has_value());
  return location;
}

struct MarkerCase {
  std::string json;
  bool present;
};

class UnrestrictedMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(UnrestrictedMarker, AbsentOrNullIsNoneAnyOtherValueIsPresent) {
  Location location = LocationFrom(GetParam().json);
  EXPECT_EQ(location.unrestricted.present, GetParam().present) << GetParam().json;
}

// Presence is what counts, not truth: false, 0 and the empty string all mark a location as
// unrestricted. The last case also shows that the key is found despite its capital letter.
INSTANTIATE_TEST_SUITE_P(
    Values, UnrestrictedMarker,
    testing::Values(MarkerCase{R"({"id":"a"})", false}, MarkerCase{R"({"unrestricted":null})", false},
                    MarkerCase{R"({"unrestricted":false})", true}, MarkerCase{R"({"unrestricted":true})", true},
                    MarkerCase{R"({"unrestricted":0})", true}, MarkerCase{R"({"unrestricted":""})", true},
                    MarkerCase{R"({"Unrestricted":{}})", true}));

TEST(LocationRecord, DecodesTheTransitLocationAndStaysCopyable) {
  Location multi = LocationFrom(
      R"({"ID":"ch-de","connectionname":"ch-de","transitCluster":{"id":"ch-zrh","connectionName":"zrh"},"type":"double"})");
  ASSERT_NE(multi.transitLocation, nullptr);
  EXPECT_EQ(multi.transitLocation->id, "ch-zrh");
  EXPECT_EQ(multi.transitLocation->connectionName, "zrh");
  EXPECT_EQ(multi.id, "ch-de");
  EXPECT_EQ(multi.connectionName, "ch-de");

  Location copy = multi;
  // Overwriting the original would expose a copy that merely pointed into it.
  multi = Location{};  // the copy keeps the transit location without the original
  ASSERT_NE(copy.transitLocation, nullptr);
  EXPECT_EQ(copy.transitLocation->id, "ch-zrh");
  EXPECT_EQ(LocationFrom(R"({"transitCluster":null})").transitLocation, nullptr);
  // A transit location of the wrong type reads as none, and the record around it still decodes;
  // LocationFrom checks that.
  EXPECT_EQ(LocationFrom(R"({"transitCluster":"ch-zrh"})").transitLocation, nullptr);
}

// A chain is followed as deep as the limit, and no deeper: a hostile one is
// cut off there, with what lies beyond.
TEST(LocationRecord, AHostileTransitChainIsCutOff) {
  constexpr int kLimit = constants::kMaxTransitDepth;
  for (const int links : {1, kLimit, kLimit + 1, 1000}) {
    std::string text;
    // Each link opens one object and the closing braces match their number. One link gives
    // {"transitCluster":{"id":"leaf"}}, so the walk below takes one step and ends on the leaf.
    for (int i = 0; i < links; ++i) text += R"({"transitCluster":)";
    text += R"({"id":"leaf"})" + std::string(static_cast<std::size_t>(links), '}');
    const Location location = LocationFrom(text);
    int followed = 0;
    const Location* last = &location;
    for (; last->transitLocation; last = last->transitLocation.get()) ++followed;
    EXPECT_EQ(followed, std::min(links, kLimit)) << links;
    // Up to the limit the walk ends on the leaf. With one link more it stops at a location whose
    // only key was the next link, which is why its id is empty.
    EXPECT_EQ(last->id, links <= kLimit ? "leaf" : "") << links;
  }
}

// The unfit element keeps its place as an empty location. Were it skipped, the list would have two
// entries and the index of "b" would shift.
TEST(LocationRecord, ListsDecodeElementByElement) {
  RecordList<Location> locations;
  ASSERT_TRUE(DecodeList(R"([{"id":"a"},"junk",{"id":"b","unrestricted":true}])", locations).has_value());
  ASSERT_EQ(locations.size(), 3u);
  EXPECT_EQ(locations[0].id, "a");
  EXPECT_EQ(locations[1].id, "");
  EXPECT_TRUE(locations[2].unrestricted.present);
}

// Mixes key spellings at the top level and inside the nested object, so the case rule must hold at
// both depths. The unknown key with an array must not disturb the rest.
TEST(MeRecord, DecodesNestedCredentialsAndServices) {
  Me me;
  ASSERT_TRUE(DecodeJsonText(R"({"allowPromotion":true,"EMAIL":"a@b.c","id":"u1",
      "serviceCredentials":{"username":"svc","Password":"pw"},
      "userServices":[{"expires":"2031-01-01T00:00:00Z","serviceId":"vpn"}],"unknown":[1,2]})",
                             me)
                  .has_value());
  EXPECT_TRUE(me.allowPromotion);
  EXPECT_EQ(me.email, "a@b.c");
  EXPECT_EQ(me.serviceCredentials.username, "svc");
  EXPECT_EQ(me.serviceCredentials.password, "pw");
  ASSERT_EQ(me.userServices.size(), 1u);
  EXPECT_EQ(me.userServices[0].serviceId, "vpn");
}

// The folded key stands last in the text, so a decoder in which the last match simply wins would
// give the other address.
TEST(MeRecord, AnExactKeyWinsOverOneDifferingInCase) {
  Me me;
  ASSERT_TRUE(DecodeJsonText(R"({"email":"exact@x","Email":"folded@x"})", me).has_value());
  EXPECT_EQ(me.email, "exact@x");
}

// The first three fields take any JSON value and keep it as its JSON text: 42 stays the text 42,
// an object stays whole, and null becomes no value at all.
TEST(UserInfoRecord, KeepsAnyValuesAndTheFlags) {
  UserInfo info;
  ASSERT_TRUE(DecodeJsonText(R"({"city":null,"country":{"name":"X"},"isp":42,"ip":"203.0.113.7",
      "secured":true,"restricted":true,"countryCode":"DE"})",
                             info)
                  .has_value());
  EXPECT_FALSE(info.city.has_value());
  EXPECT_EQ(info.country, JsonText{R"({"name":"X"})"});
  EXPECT_EQ(info.isp, JsonText{"42"});
  EXPECT_TRUE(info.secured);
  EXPECT_TRUE(info.restricted);
  EXPECT_EQ(info.countryCode, "DE");
  EXPECT_EQ(info.ip, "203.0.113.7");
}

// Empty fields are written as empty strings, not left out, and the keys keep a fixed order. The
// lone byte 0xFF is not valid UTF-8 and becomes U+FFFD, which is the three bytes EF BF BD.
TEST(RequestBodies, KeepTheirKeysEvenWhenEmpty) {
  EXPECT_EQ(EncodeJsonText(LoginPayload{"a@b.c", "pw"}), R"({"username":"a@b.c","password":"pw"})");
  EXPECT_EQ(EncodeJsonText(LoginPayload{}), R"({"username":"","password":""})");
  EXPECT_EQ(EncodeJsonText(OtpPayload{}), R"({"otp":""})");
  EXPECT_EQ(EncodeJsonText(LoginPayload{"a", "p\xff"}), "{\"username\":\"a\",\"password\":\"p\xEF\xBF\xBD\"}")
      << "invalid UTF-8 is replaced, not refused";
}

TEST(TokensRecord, DecodesKeysWithoutRegardToCase) {
  Tokens tokens;
  ASSERT_TRUE(DecodeJsonText(R"({"TOKEN":"a","renewtoken":"r"})", tokens).has_value());
  EXPECT_EQ(tokens.token, "a");
  EXPECT_EQ(tokens.renewToken, "r");
}

}  // namespace
}  // namespace vanectl
