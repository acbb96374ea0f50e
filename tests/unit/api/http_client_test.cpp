#include "api/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/support/api_fixture.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing_support::HeaderOf;
using testing_support::LocalApiService;
using Answer = testing_support::SntpResponder::Answer;

const std::string kDiscoveredUrl = std::string("https://") + LocalApiService::kDiscoveredHost;

class Client : public testing_support::ApiFixture {
 protected:
  HttpClient& Build() {
    client = std::make_unique<HttpClient>(Route(), "1.1.0 linux", Settings());
    return *client;
  }
  std::vector<std::string> Hosts() {
    std::vector<std::string> hosts;
    for (const Json& request : Requests()) hosts.push_back(HeaderOf(request, "Host"));
    return hosts;
  }
  bool Discovered() const { return timeServer.queries() > 0; }

  std::unique_ptr<HttpClient> client;
};

TEST_F(Client, APostWithoutAValueSendsNullAsJson) {
  auto response = Build().Post("/v1/anything", "");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], "null");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Length"), "4");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "<none>");
}

TEST_F(Client, APostSendsCompactJson) {
  ASSERT_TRUE(Build().Post("/v1/anything", "tok", Json::parse(R"({"username": "a", "password": "b c"})")));
  EXPECT_EQ(Requests().at(0)["body"], R"({"username":"a","password":"b c"})");
}

class ReturnedStatus : public Client, public testing::WithParamInterface<int> {};

TEST_P(ReturnedStatus, GoesBackUnchangedWithoutDiscovery) {
  Service().Script({{"GET /v1/x", {{{"status", GetParam()}, {"body", {{"s", GetParam()}}}}}}});
  auto response = Build().Get("/v1/x", "tok");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, GetParam());
  EXPECT_EQ(response->body, R"({"s":)" + std::to_string(GetParam()) + "}");
  EXPECT_FALSE(Discovered());
  EXPECT_EQ(resolver->lookups, 0);
  EXPECT_EQ(client->BaseUrl(), Service().Url());
  EXPECT_FALSE(Status().on);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReturnedStatus, testing::Values(200, 201, 302, 401, 404, 423, 499, 500));

struct BlockedCase {
  const char* name;
  Json first;  // the scripted first answer
};

class FallbackTrigger : public Client, public testing::WithParamInterface<BlockedCase> {};

TEST_P(FallbackTrigger, DiscoversAndRepeatsThePostOnTheNewBaseUrl) {
  Service().Script({{"POST /v1/auth/login", {GetParam().first, {{"status", 200}, {"body", {{"token", "t"}}}}}}});
  const Json value = {{"username", "a@b.c"}, {"password", "pw"}};
  auto response = Build().Post("/v1/auth/login", "tok", value);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"token":"t"})");

  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(Hosts(), ElementsAre(LocalApiService::kDefaultHost, LocalApiService::kDiscoveredHost));
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["body"], requests[0]["body"]);
  EXPECT_EQ(HeaderOf(requests[1], "Authorization"), "Bearer tok");
  EXPECT_EQ(timeServer.queries(), 1);
  EXPECT_EQ(resolver->lastAddress, "198.51.100.53");
  EXPECT_EQ(client->BaseUrl(), kDiscoveredUrl);
  EXPECT_TRUE(Status().on);
  EXPECT_EQ(Status().domain, kDiscoveredUrl);
}

INSTANTIATE_TEST_SUITE_P(Answers, FallbackTrigger,
                         testing::Values(BlockedCase{"Status400", {{"status", 400}}},
                                         BlockedCase{"Status501", {{"status", 501}}},
                                         BlockedCase{"Status502", {{"status", 502}}},
                                         BlockedCase{"Status503", {{"status", 503}}},
                                         BlockedCase{"Status504", {{"status", 504}}},
                                         BlockedCase{"NoAnswer", {{"drop", true}}},
                                         BlockedCase{"BodyCutShort", {{"truncate", true}, {"body", "cut short"}}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Client, TheRepeatIsAnsweredAsItIsWithoutASecondDiscovery) {
  Service().Script({{"GET /v1/x", {{{"status", 503}}, {{"status", 400}}}}});
  HttpClient& http = Build();
  auto response = http.Get("/v1/x", "");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(timeServer.queries(), 1);

  // Later requests stay on the discovered address; each blocked one discovers again.
  auto later = http.Get("/v1/x", "");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(timeServer.queries(), 2);
  EXPECT_THAT(Hosts(), ElementsAre(LocalApiService::kDefaultHost, LocalApiService::kDiscoveredHost,
                                   LocalApiService::kDiscoveredHost, LocalApiService::kDiscoveredHost));
}

struct DiscoveryFailure {
  const char* name;
  Answer timeAnswer;
  Result<std::vector<std::string>> names;
  std::string error;
  int lookups;
};

class FailedDiscovery : public Client, public testing::WithParamInterface<DiscoveryFailure> {};

TEST_P(FailedDiscovery, ReturnsItsErrorAndChangesNothing) {
  timeServer.Set(GetParam().timeAnswer);
  resolver->answer = GetParam().names;
  Service().Script({{"GET /v1/x", {{{"status", 503}}}}});
  HttpClient& http = Build();
  auto response = http.Get("/v1/x", "");
  ASSERT_FALSE(response.has_value());
  std::string expected = GetParam().error;
  if (auto at = expected.find("PORT"); at != std::string::npos) {
    expected.replace(at, 4, std::to_string(timeServer.port()));
  }
  EXPECT_EQ(response.error().text(), expected);
  EXPECT_EQ(resolver->lookups, GetParam().lookups);
  EXPECT_EQ(http.BaseUrl(), Service().Url());
  EXPECT_FALSE(Status().on);
  EXPECT_EQ(Status().domain, "");
  EXPECT_EQ(Requests().size(), 1u);
}

const std::vector<std::string> kPublished{"h8203.us-east.edge.example"};

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedDiscovery,
    testing::Values(
        DiscoveryFailure{"ProbeSilent", Answer::Silence, kPublished, "ntp: read 127.0.0.1:PORT: i/o timeout", 0},
        DiscoveryFailure{"ProbeUnsynchronised", Answer::Unsynchronised, kPublished,
                         "ntp: server not synchronised (leap indicator alarm)", 0},
        DiscoveryFailure{"LookupFails", Answer::Valid,
                         std::unexpected(Error("lookup 198.51.100.53: Name or service not known")),
                         "lookup 198.51.100.53: Name or service not known", 1},
        DiscoveryFailure{"NoName", Answer::Valid, std::vector<std::string>{},
                         "lookup 198.51.100.53: no name published", 1},
        DiscoveryFailure{"UnknownRegion", Answer::Valid, std::vector<std::string>{"h8203.US-EAST.example"},
                         "Undefined error.", 1},
        DiscoveryFailure{"NameEndsInsideACode", Answer::Valid, std::vector<std::string>{"h82037.us-east.example"},
                         "coded name ends inside a two-digit code", 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(Client, OnlyTheFirstPublishedNameCounts) {
  resolver->answer = std::vector<std::string>{"h8203.us-east.edge.example", "h7079.eu-west.example"};
  ASSERT_TRUE(Build().tryRestrictedMode());
  EXPECT_EQ(client->BaseUrl(), kDiscoveredUrl);
  ASSERT_TRUE(client->tryRestrictedMode());  // an unchanged name gives the same URL again
  EXPECT_EQ(client->BaseUrl(), kDiscoveredUrl);
  EXPECT_EQ(resolver->lookups, 2);
}

TEST_F(Client, ARestrictedRecordStartsOnItsDomain) {
  Status().restricted = true;
  Status().domain = kDiscoveredUrl;
  auto response = Build().Get("/v1/server/user", "");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_THAT(Hosts(), ElementsAre(LocalApiService::kDiscoveredHost));
}

TEST_F(Client, ARestrictedRecordWithoutDomainFailsAtOnceAndDiscovers) {
  Status().restricted = true;
  auto response = Build().Get("/v1/server/user", "");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(timeServer.queries(), 1);
  EXPECT_THAT(Hosts(), ElementsAre(LocalApiService::kDiscoveredHost));  // the first never reached the network
  EXPECT_EQ(Status().domain, kDiscoveredUrl);
  EXPECT_TRUE(Status().on);
}

TEST_F(Client, AnUnbuildableUrlFailsWithoutDiscovery) {
  auto response = Build().Get("/v1/server/clusters/generic?countryCode=D E", "");
  ASSERT_FALSE(response.has_value());
  EXPECT_FALSE(Discovered());
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace vanectl
