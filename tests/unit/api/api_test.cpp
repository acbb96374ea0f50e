#include "api/api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/support/api_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing_support::HeaderOf;
using testing_support::Lines;
using testing_support::ReadFile;
using Answer = testing_support::SntpResponder::Answer;

// The demo account of the local service.
const Tokens kValid{.renewToken = "demo-renew-token", .token = "demo-access-token"};
const Tokens kExpired{.renewToken = "demo-renew-token", .token = "expired-access-token"};
const Tokens kRevoked{.renewToken = "revoked-renew-token", .token = "expired-access-token"};

const char* kStatusCheck = "GET /v1/server/user";

class Api : public testing_support::ApiFixture {
 protected:
  API& Build(std::optional<Tokens> stored = std::nullopt) {
    if (stored) {
      EXPECT_TRUE(os->SaveTokens(*stored));
    }
    api = NewAPI(*os, Route(), Settings());
    return *api;
  }
  std::string TokensFile() { return home / ".ostrevane/credentials/tokens.txt"; }
  std::vector<std::string> Authorizations() {
    std::vector<std::string> values;
    for (const Json& request : Requests()) values.push_back(HeaderOf(request, "Authorization"));
    return values;
  }

  std::unique_ptr<API> api;
};

TEST_F(Api, StartsWithTheStoredTokensOrNone) {
  EXPECT_FALSE(Build().AreTokensSet());
  EXPECT_TRUE(Build(kValid).AreTokensSet());
  EXPECT_FALSE(Build(Tokens{.renewToken = "", .token = "a"}).AreTokensSet());
}

TEST_F(Api, SignInSavesThePair) {
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value()) << login.error().text();
  ASSERT_TRUE(login->tokens.has_value());
  EXPECT_EQ(login->tokens->token, kValid.token);
  EXPECT_FALSE(login->needsOTP);
  EXPECT_TRUE(api->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
  auto requests = Requests();
  ASSERT_EQ(Lines(requests), std::vector<std::string>{"POST /v1/auth/login"});
  EXPECT_EQ(requests[0]["body"], R"({"username":"demo@example.com","password":"demo-password"})");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "<none>");
}

TEST_F(Api, SignInAnswered423AsksForTheCodeSentWithTheNewAccessToken) {
  Service().Script({{"POST /v1/auth/login", {{{"status", 423}, {"body", {{"token", kValid.token}, {"renewToken", "r"}}}}}}});
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value()) << login.error().text();
  EXPECT_TRUE(login->needsOTP);
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\nr\n");

  ASSERT_TRUE(api->TwoFA("123456", *login->tokens));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["body"], R"({"otp":"123456"})");
  EXPECT_EQ(HeaderOf(requests[1], "Authorization"), "Bearer demo-access-token");

  auto wrong = api->TwoFA("000000", *login->tokens);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text(), "Could not login");
}

struct RefusedLogin {
  int status;
  std::string error;
};

class SignInRefused : public Api, public testing::WithParamInterface<RefusedLogin> {};

TEST_P(SignInRefused, GivesItsTextAndKeepsNoTokens) {
  Service().Script({{"POST /v1/auth/login", {{{"status", GetParam().status}, {"body", {{"token", "t"}}}}}}});
  auto login = Build().Login("demo@example.com", "wrong");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().text(), GetParam().error);
  EXPECT_FALSE(api->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "");
}

INSTANTIATE_TEST_SUITE_P(Statuses, SignInRefused,
                         testing::Values(RefusedLogin{401, "Bad credentials"}, RefusedLogin{403, "Could not login"},
                                         RefusedLogin{500, "Could not login"},
                                         RefusedLogin{204, "Could not login"}));

TEST_F(Api, SignInWhileSignedInSendsNothing) {
  auto login = Build(kValid).Login("demo@example.com", "demo-password");
  ASSERT_TRUE(login.has_value());
  EXPECT_FALSE(login->tokens.has_value());
  EXPECT_FALSE(login->needsOTP);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Api, ATransportFailureOfTheSignInIsItsError) {
  timeServer.Set(Answer::Silence);
  Service().Script({{"POST /v1/auth/login", {{{"drop", true}}}}});
  auto login = Build().Login("demo@example.com", "demo-password");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().text(), "ntp: read 127.0.0.1:" + std::to_string(timeServer.port()) + ": i/o timeout");
}

TEST_F(Api, RenewalReplacesBothTokens) {
  ASSERT_TRUE(Build(kExpired).RenewToken());
  auto requests = Requests();
  ASSERT_EQ(Lines(requests), std::vector<std::string>{"POST /v1/auth/renew"});
  EXPECT_EQ(requests[0]["body"], "null");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "Bearer demo-renew-token");
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
}

TEST_F(Api, ARefusedRenewalEmptiesTheTokensInMemoryOnly) {
  auto renewal = Build(kRevoked).RenewToken();
  ASSERT_FALSE(renewal.has_value());
  EXPECT_EQ(renewal.error().text(), "Could not renew Token");
  EXPECT_FALSE(api->AreTokensSet());
  EXPECT_EQ(ReadFile(TokensFile()), "expired-access-token\nrevoked-renew-token\n");
}

TEST_F(Api, ARenewalThatGetsNoAnswerKeepsTheTokens) {
  timeServer.Set(Answer::Silence);
  Service().Script({{"POST /v1/auth/renew", {{{"drop", true}}}}});
  ASSERT_FALSE(Build(kValid).RenewToken().has_value());
  EXPECT_TRUE(api->AreTokensSet());
  ASSERT_TRUE(api->GetMe());
  EXPECT_EQ(HeaderOf(Requests().back(), "Authorization"), "Bearer demo-access-token");
}

TEST_F(Api, AnAuthorizedReadSendsTwoGets) {
  auto me = Build(kValid).GetMe();
  ASSERT_TRUE(me.has_value()) << me.error().text();
  EXPECT_EQ(me->email, "demo@example.com");
  EXPECT_EQ(me->serviceCredentials.username, "svc-demo");
  EXPECT_THAT(Lines(Requests()), ElementsAre("GET /v1/account/users/me", "GET /v1/account/users/me"));
  EXPECT_THAT(Authorizations(), ElementsAre("Bearer demo-access-token", "Bearer demo-access-token"));
}

TEST_F(Api, A401RenewsAndRepeatsWithTheNewToken) {
  auto me = Build(kExpired).GetMe();
  ASSERT_TRUE(me.has_value()) << me.error().text();
  EXPECT_EQ(me->id, "u-1001");
  EXPECT_THAT(Lines(Requests()),
              ElementsAre("GET /v1/account/users/me", "POST /v1/auth/renew", "GET /v1/account/users/me"));
  EXPECT_THAT(Authorizations(),
              ElementsAre("Bearer expired-access-token", "Bearer demo-renew-token", "Bearer demo-access-token"));
  EXPECT_EQ(ReadFile(TokensFile()), "demo-access-token\ndemo-renew-token\n");
}

TEST_F(Api, AfterARefusedRenewalTheRepeatGoesWithoutToken) {
  auto me = Build(kRevoked).GetMe();
  ASSERT_TRUE(me.has_value()) << me.error().text();  // the 401 body decodes to an empty record
  EXPECT_EQ(me->email, "");
  EXPECT_THAT(Authorizations(), ElementsAre("Bearer expired-access-token", "Bearer revoked-renew-token", "<none>"));
}

TEST_F(Api, AFailedFirstReadIsTheError) {
  timeServer.Set(Answer::Silence);
  Service().Script({{"GET /v1/server/suggest", {{{"status", 502}}}}});
  auto cluster = Build(kValid).QuickCluster();
  ASSERT_FALSE(cluster.has_value());
  EXPECT_EQ(Lines(Requests()), std::vector<std::string>{"GET /v1/server/suggest"});
}

TEST_F(Api, TheLocationListCarriesTheCountryOnlyWhileOneIsHeld) {
  API& client = Build(kValid);
  auto plain = client.GetClusters("generic");
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_EQ(plain->size(), 4u);
  EXPECT_EQ((*plain)[0].id, "de-fra");
  Status().countryCode = "DE";
  auto multi = client.GetClusters("double");
  ASSERT_TRUE(multi.has_value());
  ASSERT_EQ(multi->size(), 1u);
  ASSERT_NE((*multi)[0].transitCluster, nullptr);
  EXPECT_EQ((*multi)[0].transitCluster->id, "ch-zrh-de");
  EXPECT_THAT(Lines(Requests()),
              ElementsAre("GET /v1/server/clusters/generic", "GET /v1/server/clusters/generic",
                          "GET /v1/server/clusters/double?countryCode=DE",
                          "GET /v1/server/clusters/double?countryCode=DE"));
}

TEST_F(Api, ALongLocationListArrivesInPiecesAndDecodesWhole) {
  Json list = Json::array();
  for (int i = 0; i < 3000; ++i) list.push_back({{"id", "loc-" + std::to_string(i)}, {"country", "Land \u00e9"}});
  Service().Script({{"GET /v1/server/clusters/generic", {{{"body", "[]"}}, {{"body", list}}}}});
  auto clusters = Build(kValid).GetClusters("generic");
  ASSERT_TRUE(clusters.has_value()) << clusters.error().text();
  ASSERT_EQ(clusters->size(), 3000u);
  EXPECT_EQ(clusters->back().id, "loc-2999");
}

TEST_F(Api, ABlockedListAnswerLeavesNothingInTheRepeatedOne) {
  Service().Script({{"GET /v1/server/clusters/generic",
                     {{{"body", "[]"}},
                      {{"status", 503}, {"body", Json::array({{{"id", "from-the-block-page"}}})}},
                      {{"body", Json::array({{{"id", "de-fra"}}})}}}}});
  auto clusters = Build(kValid).GetClusters("generic");
  ASSERT_TRUE(clusters.has_value()) << clusters.error().text();
  ASSERT_EQ(clusters->size(), 1u);
  EXPECT_EQ(clusters->front().id, "de-fra");
  EXPECT_EQ(timeServer.queries(), 1);
}

TEST_F(Api, ALocationListThatIsNotJsonReadsAsEmpty) {
  Service().Script({{"GET /v1/server/clusters/generic", {{{"body", "[]"}}, {{"body", R"([{"id":"a"},{"id")"}}}}});
  auto clusters = Build(kValid).GetClusters("generic");
  ASSERT_TRUE(clusters.has_value()) << clusters.error().text();
  EXPECT_TRUE(clusters->empty());
}

TEST_F(Api, TheSuggestionAndTheArchiveAreRead) {
  API& client = Build(kValid);
  auto suggested = client.QuickCluster();
  ASSERT_TRUE(suggested.has_value());
  EXPECT_EQ(suggested->connectionName, "de-fra");
  auto archive = client.DownloadOpenVPNConfig(*suggested);
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  EXPECT_EQ(archive->substr(0, 2), "PK");
  EXPECT_EQ(Lines(Requests()).back(), "GET /v1/server/configurations/de-fra");
  EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(Api, AnArchiveCutShortIsNeverHandedOn) {
  timeServer.Set(Answer::Silence);
  Service().Script(
      {{"GET /v1/server/configurations/de-fra", {{{"truncate", true}, {"body", "PK\x03\x04 archive bytes"}}}}});
  Cluster cluster;
  cluster.id = "de-fra";
  auto archive = Build(kValid).DownloadOpenVPNConfig(cluster);
  ASSERT_FALSE(archive.has_value());
}

struct StatusAnswer {
  const char* name;
  Json body;
  bool restricted;
  std::string countryCode;
};

class ConnectionStatus : public Api, public testing::WithParamInterface<StatusAnswer> {};

TEST_P(ConnectionStatus, RecordsOnlyARestrictedNetwork) {
  Service().Script({{kStatusCheck, {{{"status", 200}, {"body", GetParam().body}}}}});
  API& client = Build(kValid);
  Status().countryCode = "OLD";
  auto info = client.CheckConnectionStatus();
  ASSERT_TRUE(info.has_value()) << info.error().text();
  EXPECT_EQ(Status().restricted, GetParam().restricted);
  EXPECT_EQ(Status().countryCode, GetParam().countryCode);
  EXPECT_EQ(HeaderOf(Requests().at(0), "Authorization"), "<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionStatus,
    testing::Values(StatusAnswer{"RestrictedWithCountry", {{"restricted", true}, {"countryCode", "DE"}}, true, "DE"},
                    StatusAnswer{"RestrictedWithoutCountry", {{"restricted", true}}, true, ""},
                    StatusAnswer{"NotRestricted", {{"restricted", false}, {"countryCode", "DE"}}, false, "OLD"},
                    StatusAnswer{"NotJson", "<html>", false, "OLD"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Api, AFailedStatusRequestIsTheContextError) {
  timeServer.Set(Answer::Silence);
  Service().Script({{kStatusCheck, {{{"drop", true}}}}});
  auto info = Build().CheckConnectionStatus();
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().text(), "Trouble getting connection status");
  ASSERT_NE(info.error().AsContext(), nullptr);
  EXPECT_EQ(info.error().AsContext()->GetContext(), 789);
}

TEST_F(Api, StatusChecksFollowSignInRenewalAndReadsWhileOnAndNotRestricted) {
  API& client = Build();
  Status().on = true;
  ASSERT_TRUE(client.Login("demo@example.com", "demo-password"));
  ASSERT_TRUE(client.RenewToken());
  ASSERT_TRUE(client.GetMe());
  EXPECT_THAT(Lines(Requests()),
              ElementsAre("POST /v1/auth/login", kStatusCheck, "POST /v1/auth/renew", kStatusCheck,
                          "GET /v1/account/users/me", "GET /v1/account/users/me", kStatusCheck));
}

TEST_F(Api, ARenewalInsideAReadChecksTwice) {
  API& client = Build(kExpired);
  Status().on = true;
  ASSERT_TRUE(client.QuickCluster());
  EXPECT_THAT(Lines(Requests()), ElementsAre("GET /v1/server/suggest", "POST /v1/auth/renew", kStatusCheck,
                                             "GET /v1/server/suggest", kStatusCheck));
}

TEST_F(Api, NoStatusCheckOnceRestrictedOrWhileOff) {
  Service().Script({{kStatusCheck, {{{"body", {{"restricted", true}, {"countryCode", "DE"}}}}}}});
  API& client = Build(kValid);
  ASSERT_TRUE(client.GetMe());  // off: no check
  Status().on = true;
  ASSERT_TRUE(client.GetMe());  // on: one check, which reports restricted
  ASSERT_TRUE(client.GetMe());  // restricted: no check
  EXPECT_TRUE(Status().restricted);
  std::vector<std::string> expected(6, "GET /v1/account/users/me");
  expected.insert(expected.begin() + 4, kStatusCheck);
  EXPECT_EQ(Lines(Requests()), expected);
}

TEST_F(Api, TheDiscoveryInsideARequestTurnsTheChecksOn) {
  Service().Script({{"POST /v1/auth/login", {{{"status", 503}}, {{"status", 200}, {"body", {{"token", "t"}, {"renewToken", "r"}}}}}}});
  ASSERT_TRUE(Build().Login("demo@example.com", "demo-password"));
  EXPECT_TRUE(Status().on);
  EXPECT_THAT(Lines(Requests()), ElementsAre("POST /v1/auth/login", "POST /v1/auth/login", kStatusCheck));
  EXPECT_EQ(HeaderOf(Requests().back(), "Host"), testing_support::LocalApiService::kDiscoveredHost);
}

}  // namespace
}  // namespace vanectl
