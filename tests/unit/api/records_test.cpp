#include "api/records.hpp"

#include <gtest/gtest.h>

#include "common/constants.hpp"

namespace vanectl {
namespace {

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
  EXPECT_EQ(cluster.Unrestricted.has_value(), GetParam().present) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Values, UnrestrictedMarker,
                         testing::Values(MarkerCase{R"({"id":"a"})", false},
                                         MarkerCase{R"({"unrestricted":null})", false},
                                         MarkerCase{R"({"unrestricted":false})", true},
                                         MarkerCase{R"({"unrestricted":true})", true},
                                         MarkerCase{R"({"unrestricted":0})", true},
                                         MarkerCase{R"({"unrestricted":""})", true},
                                         MarkerCase{R"({"Unrestricted":{}})", true}));

TEST(ClusterRecord, DecodesTheTransitClusterAndStaysCopyable) {
  Cluster multi = ClusterFrom(
      R"({"ID":"ch-de","connectionname":"ch-de","transitCluster":{"id":"ch-zrh","connectionName":"zrh"},"type":"double"})");
  ASSERT_NE(multi.TransitCluster, nullptr);
  EXPECT_EQ(multi.TransitCluster->ID, "ch-zrh");
  EXPECT_EQ(multi.TransitCluster->ConnectionName, "zrh");
  EXPECT_EQ(multi.ID, "ch-de");
  EXPECT_EQ(multi.ConnectionName, "ch-de");

  Cluster copy = multi;
  EXPECT_EQ(copy.TransitCluster->ID, "ch-zrh");
  EXPECT_EQ(ClusterFrom(R"({"transitCluster":null})").TransitCluster, nullptr);
  EXPECT_EQ(ClusterFrom(R"({"transitCluster":"ch-zrh"})").TransitCluster, nullptr);
}

TEST(ClusterRecord, AHostileTransitChainIsCutOff) {
  constexpr int kDepth = 1000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += R"({"transitCluster":)";
  text += R"({"id":"leaf"})" + std::string(kDepth, '}');
  Cluster cluster = ClusterFrom(text);
  int depth = 0;
  for (const Cluster* at = &cluster; at->TransitCluster; at = at->TransitCluster.get()) ++depth;
  EXPECT_LE(depth, constants::kMaxTransitDepth);
}

TEST(ClusterRecord, EncodesKeysInFieldOrderLeavingOutEmptyOnes) {
  Cluster cluster = ClusterFrom(
      R"({"unrestricted":false,"type":"double","transitCluster":{"id":"t"},"id":"c","country":"Germany"})");
  EXPECT_EQ(EncodeJsonText(cluster),
            R"({"country":"Germany","id":"c","transitCluster":{"id":"t"},"type":"double","unrestricted":false})");
  EXPECT_EQ(EncodeJsonText(Cluster{}), "{}");
}

TEST(ClusterRecord, ListsDecodeElementByElement) {
  std::vector<Cluster> clusters;
  ASSERT_TRUE(DecodeJsonText(R"([{"id":"a"},"junk",{"id":"b","unrestricted":true}])", clusters).has_value());
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].ID, "a");
  EXPECT_EQ(clusters[1].ID, "");
  EXPECT_TRUE(clusters[2].Unrestricted.has_value());
}

TEST(MeRecord, DecodesNestedCredentialsAndServices) {
  Me me;
  ASSERT_TRUE(DecodeJsonText(R"({"allowPromotion":true,"EMAIL":"a@b.c","id":"u1",
      "serviceCredentials":{"username":"svc","Password":"pw"},
      "userServices":[{"expires":"2031-01-01T00:00:00Z","serviceId":"vpn"}],"unknown":[1,2]})",
                             me)
                  .has_value());
  EXPECT_TRUE(me.AllowPromotion);
  EXPECT_EQ(me.Email, "a@b.c");
  EXPECT_EQ(me.ServiceCredentials.Username, "svc");
  EXPECT_EQ(me.ServiceCredentials.Password, "pw");
  ASSERT_EQ(me.UserServices.size(), 1u);
  EXPECT_EQ(me.UserServices[0].ServiceID, "vpn");
  EXPECT_EQ(EncodeJsonText(me),
            R"({"allowPromotion":true,"email":"a@b.c","id":"u1","serviceCredentials":{"password":"pw","username":"svc"},)"
            R"("userServices":[{"expires":"2031-01-01T00:00:00Z","serviceId":"vpn"}]})");
  EXPECT_EQ(EncodeJsonText(Me{}), "{}");
}

TEST(MeRecord, AnExactKeyWinsOverOneDifferingInCase) {
  Me me;
  ASSERT_TRUE(DecodeJsonText(R"({"email":"exact@x","Email":"folded@x"})", me).has_value());
  EXPECT_EQ(me.Email, "exact@x");
}

TEST(UserInfoRecord, KeepsAnyValuesAndTheFlags) {
  UserInfo info;
  ASSERT_TRUE(DecodeJsonText(R"({"city":null,"country":{"name":"X"},"isp":42,"ip":"203.0.113.7",
      "secured":true,"restricted":true,"countryCode":"DE"})",
                             info)
                  .has_value());
  EXPECT_FALSE(info.City.has_value());
  EXPECT_EQ(info.Country, Json::parse(R"({"name":"X"})"));
  EXPECT_EQ(info.Isp, Json(42));
  EXPECT_TRUE(info.Secured);
  EXPECT_TRUE(info.Restricted);
  EXPECT_EQ(EncodeJsonText(info),
            R"({"country":{"name":"X"},"countryCode":"DE","ip":"203.0.113.7","isp":42,"secured":true,"restricted":true})");
}

TEST(RequestBodies, KeepTheirKeysEvenWhenEmpty) {
  EXPECT_EQ(EncodeJsonText(LoginPayload{"a@b.c", "pw"}), R"({"username":"a@b.c","password":"pw"})");
  EXPECT_EQ(EncodeJsonText(LoginPayload{}), R"({"username":"","password":""})");
  EXPECT_EQ(EncodeJsonText(OTPPayload{}), R"({"otp":""})");
}

TEST(TokensRecord, DecodesAndLeavesOutEmptyTokens) {
  Tokens tokens;
  ASSERT_TRUE(DecodeJsonText(R"({"TOKEN":"a","renewtoken":"r"})", tokens).has_value());
  EXPECT_EQ(tokens.Token, "a");
  EXPECT_EQ(tokens.RenewToken, "r");
  EXPECT_EQ(EncodeJsonText(tokens), R"({"renewToken":"r","token":"a"})");
  EXPECT_EQ(EncodeJsonText(Tokens{}), "{}");
}

}  // namespace
}  // namespace vanectl
