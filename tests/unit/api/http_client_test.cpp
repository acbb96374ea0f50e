/*
 * Runs the API client against a scripted transport, time probe and resolver, and checks when it
 * leaves its base URL for a discovered one. A blocked answer (400, 501 to 504, or none) starts the
 * discovery: the probe is asked, the resolver looks up an address, and the published name is
 * decoded into a base URL. The request is then repeated once there, under a different certificate
 * trust. The fallback state takes the new address when that repeat gets through, so later requests
 * start on it; a failed discovery or an untrusted server leaves no new address behind.
 */
#include "api/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/support/api_fixture.hpp"

namespace vanectl {
namespace {

using testing::ElementsAre;
using testing_support::Answered;
using testing_support::FakeTransport;
using testing_support::kDefaultBaseUrl;
using testing_support::kDiscoveredBaseUrl;
using testing_support::kNoAnswer;
using testing_support::kUntrusted;
using testing_support::ReadFile;

class Client : public testing_support::ApiFixture {
 protected:
  // The probe is the first step of a discovery, so its query count tells whether one was started,
  // even one that failed later.
  bool Discovered() const { return probe_.queries > 0; }
};

// An empty body string stands for "no value" and goes out as the JSON text null, still labelled as
// JSON. The size is asserted before sent[0] is read, since an index into an empty vector is
// undefined behaviour.
TEST_F(Client, APostWithoutAValueSendsNullAsJson) {
  transport_.Script("POST /v1/anything", Answered(200));
  auto response = Http().Post("/v1/anything", "");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].body, "null");
  EXPECT_EQ(transport_.sent[0].token, "");
  EXPECT_EQ(log_.requests.at(0).contentType, "application/json");
  EXPECT_TRUE(log_.requests[0].extraHeaders.empty());
}

TEST_F(Client, APostSendsItsJsonBodyAsItIs) {
  transport_.Script("POST /v1/anything", Answered(200));
  ASSERT_TRUE(Http().Post("/v1/anything", "tok", R"({"username":"a","password":"b c"})"));
  EXPECT_EQ(transport_.sent.at(0).body, R"({"username":"a","password":"b c"})");
  EXPECT_EQ(transport_.sent[0].token, "tok");
  EXPECT_EQ(transport_.sent[0].url, kDefaultBaseUrl + "/v1/anything");
}

// With a sink the body goes to the sink alone and the response's own body stays empty; without one
// the response holds the whole body. Both calls draw on the same scripted answer.
TEST_F(Client, AGetHandsTheSinkOnOrKeepsTheBody) {
  transport_.Script("GET /v1/x", Answered(200, "[1,2]"));
  struct Collected : BodySink {
    // Drops what was collected, so that a body begun anew does not end up behind the pieces of an
    // earlier attempt.
    void Restart() override { text.clear(); }
    void Append(std::string_view piece) override { text += piece; }
    std::string text;
  } sink;
  auto streamed = Http().Get("/v1/x", "", &sink);
  ASSERT_TRUE(streamed.has_value()) << streamed.error().Text();
  EXPECT_EQ(sink.text, "[1,2]");
  EXPECT_EQ(streamed->body, "");
  auto whole = Http().Get("/v1/x", "");
  ASSERT_TRUE(whole.has_value()) << whole.error().Text();
  EXPECT_EQ(whole->body, "[1,2]");
  // Index 1 is the second request: the sink of the first call must not be carried over to it.
  EXPECT_EQ(log_.requests.at(1).bodySink, nullptr);
}

// A request that asks for a new connection, and its repeat on a discovered
// base URL; no other.
TEST_F(Client, OnlyAGetOverANewConnectionAsksForOne) {
  transport_.Script("GET /v1/x", Answered(200));
  transport_.Script("POST /v1/x", Answered(200));
  // The 503 forces a repeat, so three calls make four exchanges. The repeat must ask for a new
  // connection as well, hence two true values at the end of the list.
  transport_.Script("GET /v1/fresh", {Answered(503), Answered(200)});
  ASSERT_TRUE(Http().Get("/v1/x", ""));
  ASSERT_TRUE(Http().Post("/v1/x", ""));
  ASSERT_TRUE(Http().GetOverNewConnection("/v1/fresh", ""));
  EXPECT_THAT(FreshConnections(), ElementsAre(false, false, true, true));
  EXPECT_THAT(Hosts(), ElementsAre(kDefaultBaseUrl, kDefaultBaseUrl, kDefaultBaseUrl, kDiscoveredBaseUrl));
}

// Statuses that must not count as blocked. 499 and 500 sit right below 501, the lowest blocked 5xx
// status, and so guard that edge.
class ReturnedStatus : public Client, public testing::WithParamInterface<long> {};

// The status appears in the body too, so each case has a body of its own to compare. Besides the
// unchanged answer, the test demands that nothing was probed, looked up, stored or sent twice.
TEST_P(ReturnedStatus, GoesBackUnchangedWithoutDiscovery) {
  const std::string body = R"({"s":)" + std::to_string(GetParam()) + "}";
  transport_.Script("GET /v1/x", Answered(GetParam(), body));
  auto response = Http().Get("/v1/x", "tok");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, GetParam());
  EXPECT_EQ(response->body, body);
  EXPECT_FALSE(Discovered());
  EXPECT_EQ(resolver_.lookups, 0);
  EXPECT_FALSE(State().on);
  EXPECT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(NextBaseUrl(), kDefaultBaseUrl);
}

// 500 is the service's own failure, not a block page: no fallback.
INSTANTIATE_TEST_SUITE_P(Statuses, ReturnedStatus, testing::Values(200, 201, 302, 401, 404, 423, 499, 500));

// The first answer to the request; the second one is a plain success in each case. The name
// becomes part of the test's name, where GoogleTest takes no spaces or punctuation.
struct BlockedCase {
  const char* name;
  FakeTransport::Answer first;
};

class FallbackTrigger : public Client, public testing::WithParamInterface<BlockedCase> {};

// Follows one full fallback: the first answer counts as blocked, the probe is asked once, the
// resolver gets the configured address, and the same POST goes to the discovered base URL with its
// body and token unchanged. The caller sees the second answer only.
TEST_P(FallbackTrigger, DiscoversAndRepeatsThePostOnTheNewBaseUrl) {
  transport_.Script("POST /v1/auth/login", {GetParam().first, Answered(200, R"({"token":"t"})")});
  auto response = Http().Post("/v1/auth/login", "tok", R"({"username":"a@b.c","password":"pw"})");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"token":"t"})");

  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_THAT(Hosts(), ElementsAre(kDefaultBaseUrl, kDiscoveredBaseUrl));
  EXPECT_THAT(transport_.SentLines(), ElementsAre("POST /v1/auth/login", "POST /v1/auth/login"));
  EXPECT_EQ(transport_.sent[1].body, R"({"username":"a@b.c","password":"pw"})");
  EXPECT_EQ(transport_.sent[1].body, transport_.sent[0].body);
  EXPECT_EQ(transport_.sent[1].token, "tok");
  EXPECT_EQ(probe_.queries, 1);
  EXPECT_EQ(resolver_.lastAddress, "198.51.100.53");
  EXPECT_TRUE(State().on);
  EXPECT_EQ(State().domain, kDiscoveredBaseUrl);
  // The default address is checked against the system's roots, the discovered one against the
  // alternate API CA. The order of the list ties each trust to its host.
  EXPECT_THAT(Trusts(), ElementsAre(HttpRequest::Trust::SystemRoots, HttpRequest::Trust::AlternateApiCa));
  EXPECT_EQ(NextBaseUrl(), kDiscoveredBaseUrl);
}

// A failed exchange covers an answer cut short too: the transport reports
// both alike (see the transport tests).
INSTANTIATE_TEST_SUITE_P(Answers, FallbackTrigger,
                         testing::Values(BlockedCase{"Status400", Answered(400)},
                                         BlockedCase{"Status501", Answered(501)},
                                         BlockedCase{"Status502", Answered(502)},
                                         BlockedCase{"Status503", Answered(503)},
                                         BlockedCase{"Status504", Answered(504)}, BlockedCase{"NoAnswer", kNoAnswer}),
                         [](const auto& testCase) { return testCase.param.name; });

// 400 is itself a blocked status, yet on the repeat it is handed back as it is. That bounds a call
// to two exchanges; otherwise a service that keeps answering 400 would be discovered over and
// over.
TEST_F(Client, TheRepeatIsAnsweredAsItIsWithoutASecondDiscovery) {
  transport_.Script("GET /v1/x", {Answered(503), Answered(400)});
  auto response = Http().Get("/v1/x", "");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(probe_.queries, 1);

  // Later requests stay on the discovered address; each blocked one discovers again.
  auto later = Http().Get("/v1/x", "");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(probe_.queries, 2);
  // Two calls make four exchanges. The second call already starts on the discovered address, meets
  // the 400 again and is repeated on the same address, because the resolver's name has not
  // changed.
  EXPECT_THAT(Hosts(), ElementsAre(kDefaultBaseUrl, kDiscoveredBaseUrl, kDiscoveredBaseUrl, kDiscoveredBaseUrl));
}

// One way for the discovery to fail. An empty probeAnswer is a success, so in those cases the
// fault lies in the names. lookups is 0 where the probe stops the discovery and 1 where the
// resolver was reached.
struct DiscoveryFailure {
  const char* name;
  Status probeAnswer;
  Result<std::vector<std::string>> names;
  std::string error;
  int lookups;
};

class FailedDiscovery : public Client, public testing::WithParamInterface<DiscoveryFailure> {};

// The caller gets the error of the discovery step that failed, not the 503 that set it off. The
// state must stay off with an empty domain, and the request is not repeated, so a single exchange
// is recorded.
TEST_P(FailedDiscovery, ReturnsItsErrorAndChangesNothing) {
  probe_.answer = GetParam().probeAnswer;
  resolver_.answer = GetParam().names;
  transport_.Script("GET /v1/x", Answered(503));
  auto response = Http().Get("/v1/x", "");
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().Text(), GetParam().error);
  EXPECT_EQ(probe_.queries, 1);
  EXPECT_EQ(resolver_.lookups, GetParam().lookups);
  EXPECT_FALSE(State().on);
  EXPECT_EQ(State().domain, "");
  EXPECT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(NextBaseUrl(), kDefaultBaseUrl);
}

// A name that decodes well, so that in the ProbeFails case nothing but the probe can be the reason
// for the failure.
const std::vector<std::string> kPublished{"h8203.us-east.edge.example"};

// The probe's own refusals (silence, an unsynchronised server) are the
// time probe tests' concern; here any refusal must stop the discovery
// before the lookup.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedDiscovery,
    testing::Values(
        DiscoveryFailure{"ProbeFails", Fail("ntp: read 127.0.0.1:123: i/o timeout"), kPublished,
                         "ntp: read 127.0.0.1:123: i/o timeout", 0},
        DiscoveryFailure{"LookupFails",
                         {},
                         std::unexpected(Error("lookup 198.51.100.53: Name or service not known")),
                         "lookup 198.51.100.53: Name or service not known",
                         1},
        DiscoveryFailure{"NoName", {}, std::vector<std::string>{}, "lookup 198.51.100.53: no name published", 1},
        DiscoveryFailure{"UnknownRegion", {}, std::vector<std::string>{"h8203.US-EAST.example"}, "Undefined error.", 1},
        DiscoveryFailure{"NameEndsInsideACode",
                         {},
                         std::vector<std::string>{"h82037.us-east.example"},
                         "coded name ends inside a two-digit code",
                         1}),
    [](const auto& testCase) { return testCase.param.name; });

// With both the restricted flag and a domain on record, the first request goes straight to that
// domain; no blocked answer is needed to get there.
TEST_F(Client, ARestrictedRecordStartsOnItsDomain) {
  StartWith(R"({"restricted":true,"domain":")" + kDiscoveredBaseUrl + R"("})");
  transport_.Script("GET /v1/server/user", Answered(200));
  auto response = Http().Get("/v1/server/user", "");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_THAT(Hosts(), ElementsAre(kDiscoveredBaseUrl));
  EXPECT_FALSE(Discovered());
}

TEST_F(Client, ARestrictedRecordWithoutDomainFailsAtOnceAndDiscovers) {
  StartWith(R"({"restricted":true})");
  // Scripted under the full URL, so the first request, which is a bare path without a host, finds
  // no answer. That failure is what starts the discovery.
  transport_.Script("GET " + kDiscoveredBaseUrl + "/v1/server/user", Answered(200));
  auto response = Http().Get("/v1/server/user", "");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(probe_.queries, 1);
  // The first request names no host at all, so it never reaches a network.
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[0].url, "/v1/server/user");
  EXPECT_EQ(transport_.sent[1].url, kDiscoveredBaseUrl + "/v1/server/user");
  EXPECT_EQ(State().domain, kDiscoveredBaseUrl);
  EXPECT_TRUE(State().on);
}

// A space, a line break and a DEL character each make the URL unbuildable. The request is refused
// before it reaches the transport, and no discovery follows, since another host would not mend the
// path.
TEST_F(Client, AnUnbuildableUrlFailsWithoutDiscovery) {
  for (const char* path : {"/v1/server/clusters/generic?countryCode=D E", "/v1/x\r\nX-Injected: 1", "/v1/x\x7f"}) {
    auto response = Http().Get(path, "");
    ASSERT_FALSE(response.has_value()) << path;
  }
  EXPECT_FALSE(Discovered());
  EXPECT_TRUE(transport_.sent.empty());
}

class Discovery : public testing_support::ApiFixture {};

TEST_F(Discovery, AsksTheProbeThenLooksUpTheAddressAndDecodesTheFirstName) {
  // The two names lead to different addresses: the first gives "rao" under io, the second would
  // give "bm" under com (70 is b, 79 is m). Picking the wrong one therefore shows at once.
  resolver_.answer = std::vector<std::string>{"h8203.us-east.edge.example", "h7079.eu-west.example"};
  EXPECT_EQ(discovery_.DiscoverBaseUrl().value_or("?"), kDiscoveredBaseUrl);
  // Nothing is remembered: an unchanged name gives the same URL again.
  EXPECT_EQ(discovery_.DiscoverBaseUrl().value_or("?"), kDiscoveredBaseUrl);
  EXPECT_EQ(probe_.queries, 2);
  EXPECT_EQ(resolver_.lookups, 2);
  EXPECT_EQ(resolver_.lastAddress, "198.51.100.53");

  // The looked-up address comes from the constructor. The outcome of this discovery does not
  // matter here, only which address the resolver was asked for.
  AddressDiscovery elsewhere(probe_, resolver_, "192.0.2.1");
  (void)elsewhere.DiscoverBaseUrl();
  EXPECT_EQ(resolver_.lastAddress, "192.0.2.1");
}

// Whoever answers the reverse lookup names the discovered address: its
// server must still show the service's own certificate before the address
// is used or kept.
TEST_F(Client, ADiscoveredAddressWithoutTheServicesCertificateIsNeitherUsedNorKept) {
  // Scripted by full URL and not by path, so that each host has its own answer: blocked on the
  // default address, an untrusted certificate on the discovered one.
  transport_.Script("POST " + kDefaultBaseUrl + "/v1/auth/login", Answered(503));
  transport_.Script("POST " + kDiscoveredBaseUrl + "/v1/auth/login", kUntrusted);
  auto response = Http().Post("/v1/auth/login", "", R"({"username":"a@b.c","password":"pw"})");
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().Kind(), ErrorKind::UntrustedPeer);
  EXPECT_THAT(Trusts(), ElementsAre(HttpRequest::Trust::SystemRoots, HttpRequest::Trust::AlternateApiCa));
  // Discovery itself succeeded here, so these checks show that finding an address is not enough to
  // store it: the repeat must first pass the certificate check.
  EXPECT_FALSE(State().on);
  EXPECT_EQ(State().domain, "");

  // The next request starts on the official address again.
  EXPECT_EQ(NextBaseUrl(), kDefaultBaseUrl);
}

// Whether the discovery that follows the failed check finds a new address decides between two
// ends: the record holds that address, or none.
struct StoredAddressCase {
  const char* name;
  bool discoveryWorks;
  std::string finalDomain;  // of the record once the request is done
};

class UntrustedStoredAddress : public Client, public testing::WithParamInterface<StoredAddressCase> {};

// A record an earlier run stored, before its address had to prove itself.
TEST_P(UntrustedStoredAddress, IsDroppedAtItsFirstFailedCheck) {
  const std::string stored = "https://api.evil.io";
  // The record sends the first request straight to the stored address. Its flag and country code
  // are set so that the test can see them cleared along with the domain.
  StartWith(R"({"on":true,"restricted":true,"domain":")" + stored + R"(","countryCode":"DE"})");
  if (!GetParam().discoveryWorks) probe_.answer = Fail("ntp: read 127.0.0.1:123: i/o timeout");
  transport_.Script("GET " + stored + "/v1/x", kUntrusted);
  transport_.Script("GET " + kDiscoveredBaseUrl + "/v1/x", Answered(200));
  auto response = Http().Get("/v1/x", "tok");
  // With a working discovery the request is repeated on the new address and succeeds; without one
  // the call fails. In both cases the old domain, the restricted flag and the country code are
  // gone.
  EXPECT_EQ(response.has_value(), GetParam().discoveryWorks);
  EXPECT_EQ(Hosts().front(), stored);
  EXPECT_EQ(Trusts().front(), HttpRequest::Trust::AlternateApiCa);
  EXPECT_EQ(State().domain, GetParam().finalDomain);
  EXPECT_FALSE(State().restricted);
  EXPECT_EQ(State().countryCode, "");

  // Writes the state out and reads the file back, so that the dropped address is shown to be gone
  // from the disk too and cannot return with the next run.
  ASSERT_TRUE(SaveApiFallback(dataDirectory_, State()));
  EXPECT_THAT(ReadFile(StatusFile()), testing::Not(testing::HasSubstr("evil")));
}

INSTANTIATE_TEST_SUITE_P(Discovery, UntrustedStoredAddress,
                         testing::Values(StoredAddressCase{"FindsTheServicesAddress", true, kDiscoveredBaseUrl},
                                         StoredAddressCase{"FindsNothing", false, ""}),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace vanectl
