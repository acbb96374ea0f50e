#include "api/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/constants.hpp"
#include "support/json_list.hpp"

namespace vanectl {
namespace {

using testing_support::DecodeList;

Cluster ClusterFrom(const std::string& text) {
  Cluster cluster;
  EXPECT_TRUE(DecodeJsonText(text, cluster).has_value());
  return cluster;
}

struct MarkerCase {
  std::string json;
  bool present;
};

class UnrestrictedMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(UnrestrictedMarker, AbsentOrNullIsNoneAnyOtherValueIsPresent) {
  Cluster cluster = ClusterFrom(GetParam().json);
  EXPECT_EQ(cluster.unrestricted.present, GetParam().present) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnrestrictedMarker,
    testing::Values(MarkerCase{R"({"id":"a"})", false}, MarkerCase{R"({"unrestricted":null})", false},
                    MarkerCase{R"({"unrestricted":false})", true}, MarkerCase{R"({"unrestricted":true})", true},
                    MarkerCase{R"({"unrestricted":0})", true}, MarkerCase{R"({"unrestricted":""})", true},
                    MarkerCase{R"({"Unrestricted":{}})", true}));

TEST(ClusterRecord, DecodesTheTransitClusterAndStaysCopyable) {
  Cluster multi = ClusterFrom(
      R"({"ID":"ch-de","connectionname":"ch-de","transitCluster":{"id":"ch-zrh","connectionName":"zrh"},"type":"double"})");
  ASSERT_NE(multi.transitCluster, nullptr);
  EXPECT_EQ(multi.transitCluster->id, "ch-zrh");
  EXPECT_EQ(multi.transitCluster->connectionName, "zrh");
  EXPECT_EQ(multi.id, "ch-de");
  EXPECT_EQ(multi.connectionName, "ch-de");

  Cluster copy = multi;
  multi = Cluster{};  // the copy keeps the transit cluster without the original
  ASSERT_NE(copy.transitCluster, nullptr);
  EXPECT_EQ(copy.transitCluster->id, "ch-zrh");
  EXPECT_EQ(ClusterFrom(R"({"transitCluster":null})").transitCluster, nullptr);
  EXPECT_EQ(ClusterFrom(R"({"transitCluster":"ch-zrh"})").transitCluster, nullptr);
}

// A chain is followed as deep as the limit, and no deeper: a hostile one is
// cut off there, with what lies beyond.
TEST(ClusterRecord, AHostileTransitChainIsCutOff) {
  constexpr int kLimit = constants::kMaxTransitDepth;
  for (const int links : {1, kLimit, kLimit + 1, 1000}) {
    std::string text;
    for (int i = 0; i < links; ++i) text += R"({"transitCluster":)";
    text += R"({"id":"leaf"})" + std::string(static_cast<std::size_t>(links), '}');
    const Cluster cluster = ClusterFrom(text);
    int followed = 0;
    const Cluster* last = &cluster;
    for (; last->transitCluster; last = last->transitCluster.get()) ++followed;
    EXPECT_EQ(followed, std::min(links, kLimit)) << links;
    EXPECT_EQ(last->id, links <= kLimit ? "leaf" : "") << links;
  }
}

TEST(ClusterRecord, ListsDecodeElementByElement) {
  RecordList<Cluster> clusters;
  ASSERT_TRUE(DecodeList(R"([{"id":"a"},"junk",{"id":"b","unrestricted":true}])", clusters).has_value());
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].id, "a");
  EXPECT_EQ(clusters[1].id, "");
  EXPECT_TRUE(clusters[2].unrestricted.present);
}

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

TEST(MeRecord, AnExactKeyWinsOverOneDifferingInCase) {
  Me me;
  ASSERT_TRUE(DecodeJsonText(R"({"email":"exact@x","Email":"folded@x"})", me).has_value());
  EXPECT_EQ(me.email, "exact@x");
}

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
