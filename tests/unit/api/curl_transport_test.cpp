#include "api/curl_transport.hpp"

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "api/support/local_api_service.hpp"
#include "common/json.hpp"
#include "host/child_process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::LocalApiService;
using Certificate = LocalApiService::Certificate;
using ConnectionEnd = LocalApiService::ConnectionEnd;
using Handshake = LocalApiService::Handshake;

Handshake Full(const std::string& host = LocalApiService::kDefaultHost) { return {.serverName = host}; }
Handshake Resumed(const std::string& host = LocalApiService::kDefaultHost) {
  return {.serverName = host, .resumed = true};
}

// The value of a header of a recorded request, or "<none>"; header names
// are compared without regard to letter case.
std::string HeaderOf(const Json& request, const std::string& name) {
  const auto lowered = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& [header, value] : request["headers"].items()) {
    if (lowered(header) == lowered(name)) return value.get<std::string>();
  }
  return "<none>";
}

// Runs a program to its end: true when it exits with 0.
bool RunsToSuccess(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = StartProcess(program, arguments);
  if (!child) return false;
  int status = 0;
  while (::waitpid(*child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> HeaderNames(const Json& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request["headers"].items()) names.push_back(name);
  return names;
}

// The connections the requests came on, each numbered by its order among
// them: {0, 0, 1} for two requests on one connection and one on another.
std::vector<int> ConnectionsOf(const std::vector<Json>& requests) {
  std::vector<int> seen;
  std::vector<int> order;
  for (const Json& request : requests) {
    const int number = request["connection"].get<int>();
    auto known = std::ranges::find(seen, number);
    if (known == seen.end()) known = seen.insert(seen.end(), number);
    order.push_back(static_cast<int>(known - seen.begin()));
  }
  return order;
}

class Transport : public testing::Test {
 protected:
  // The shared service, its script and request log cleared for this test.
  LocalApiService& Service() {
    LocalApiService& service = LocalApiService::Shared();
    if (!serviceReset_) service.Reset();
    serviceReset_ = true;
    return service;
  }
  std::vector<Json> Requests() { return Service().Requests(); }
  CurlSettings Local() { return {.caFile = Service().CaFile(), .connectTo = Service().ConnectTo()}; }
  static std::string Url(const std::string& path) { return LocalApiService::Url() + path; }

  static Result<HttpResponse> Send(const CurlSettings& settings, const HttpRequest& request,
                                   std::string_view token = "") {
    return CurlTransport("1.1.0 linux", settings).Exchange(request, token);
  }
  static HttpRequest GetOf(const std::string& url, std::chrono::milliseconds timeout = 1500ms) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return request;
  }
  static HttpRequest PostOf(const std::string& url) {
    return {.method = HttpRequest::Method::Post, .url = url, .body = "null", .extraHeaders = {}, .timeout = 1500ms};
  }
  static Result<HttpResponse> Get(const CurlSettings& settings, const std::string& url, std::string_view token = "") {
    return Send(settings, GetOf(url), token);
  }
  // Through a transport kept for several requests, as a run keeps it.
  static Result<HttpResponse> Get(CurlTransport& transport, const std::string& url) {
    return transport.Exchange(GetOf(url), "");
  }
  static std::string Url(const char* host, const std::string& path) { return LocalApiService::Url(host) + path; }

  testing_support::TempDir home_;

 private:
  bool serviceReset_ = false;
};

TEST_F(Transport, SendsExactlyTheServiceHeaders) {
  auto response = Get(Local(), Url("/v1/server/user"), "tok");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/v1/server/user");
  EXPECT_THAT(HeaderNames(requests[0]),
              testing::UnorderedElementsAre("Host", "Content-Type", "User-Agent", "Authorization"));
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "OstreaneLinux/1.1.0 linux");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(HeaderOf(requests[0], "Host"), LocalApiService::kDefaultHost);
  EXPECT_TRUE(requests[0]["body"].is_null());
}

TEST_F(Transport, APostSendsItsBodyContentTypeAndExtraHeaders) {
  Service().Script({{"POST /v1/anything", {{{"status", 201}, {"body", "created"}}}}});
  auto response = Send(Local(), HttpRequest{.method = HttpRequest::Method::Post,
                                            .url = Url("/v1/anything"),
                                            .body = "null",
                                            .contentType = "application/x-sentry-envelope",
                                            .extraHeaders = {"X-Sentry-Auth: Sentry sentry_key=k"},
                                            .timeout = 1500ms});
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "created");
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["body"], "null");
  EXPECT_THAT(HeaderNames(requests[0]),
              testing::UnorderedElementsAre("Host", "Content-Type", "User-Agent", "Content-Length", "X-Sentry-Auth"));
  EXPECT_EQ(HeaderOf(requests[0], "Content-Length"), "4");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/x-sentry-envelope");
  EXPECT_EQ(HeaderOf(requests[0], "X-Sentry-Auth"), "Sentry sentry_key=k");
}

TEST_F(Transport, ASinkTakesTheBodyAsItArrives) {
  const std::string body(std::size_t{200} * 1024, 'x');
  Service().Script({{"GET /v1/server/clusters/generic", {{{"body", body}}}}});
  struct Collected : BodySink {
    void Restart() override {
      ++restarts;
      text.clear();
    }
    void Append(std::string_view piece) override {
      ++pieces;
      text += piece;
    }
    int restarts = 0;
    int pieces = 0;
    std::string text;
  } sink;
  sink.text = "left over from an earlier answer";
  HttpRequest request = GetOf(Url("/v1/server/clusters/generic"));
  request.bodySink = &sink;
  auto response = Send(Local(), request);
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(sink.restarts, 1);
  EXPECT_EQ(sink.text, body);
  EXPECT_GT(sink.pieces, 1);
}

TEST_F(Transport, ATokenWithALineBreakIsRefusedBeforeSending) {
  for (std::string_view token :
       {std::string_view("tok\r\nX-Injected: 1"), std::string_view("tok\nX: 1"), std::string_view("tok\0X", 5)}) {
    auto response = Get(Local(), Url("/v1/server/user"), token);
    ASSERT_FALSE(response.has_value());
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Transport, AnAnswerCutShortIsAFailedExchange) {
  Service().Script({{"GET /v1/server/configurations/a", {{{"truncate", true}, {"body", "PK-archive-bytes"}}}}});
  auto response = Get(Local(), Url("/v1/server/configurations/a"));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().Text(), HasSubstr("transfer closed with 8 bytes remaining"));
}

// An answer held whole and one handed to a sink as it arrives each have a
// cap of their own.
TEST_F(Transport, AnAnswerPastItsSizeCapIsAFailedExchange) {
  const std::string body(std::size_t{100} * 1024, 'x');
  Service().Script({{"GET /v1/server/user", {{{"body", body}}}}});
  struct Dropped : BodySink {
    void Restart() override {}
    void Append(std::string_view piece) override { taken += piece.size(); }
    std::size_t taken = 0;
  } sink;
  HttpRequest streamed = GetOf(Url("/v1/server/user"));
  streamed.bodySink = &sink;
  CurlSettings heldCapped = Local();
  heldCapped.maxHeldAnswerBytes = std::size_t{64} * 1024;
  CurlSettings streamCapped = Local();
  streamCapped.maxAnswerBytes = std::size_t{64} * 1024;
  for (const auto& response : {Get(heldCapped, Url("/v1/server/user")), Send(streamCapped, streamed)}) {
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().Text(), HasSubstr("larger than 65536 bytes"));
  }
  EXPECT_LE(sink.taken, 64u * 1024);
  EXPECT_TRUE(Get(streamCapped, Url("/v1/server/user")).has_value());
  EXPECT_TRUE(Send(heldCapped, streamed).has_value());
  heldCapped.maxHeldAnswerBytes = body.size();
  EXPECT_TRUE(Get(heldCapped, Url("/v1/server/user")).has_value());
}

TEST_F(Transport, AnAnswerStalledPastTheTimeOutIsAFailedExchange) {
  Service().Script(
      {{"GET /v1/server/configurations/a", {{{"truncate", true}, {"hold_s", 3}, {"body", "PK-archive-bytes"}}}}});
  auto response = Send(Local(), GetOf(Url("/v1/server/configurations/a"), 300ms));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().Text(), HasSubstr("Operation timed out"));
}

TEST_F(Transport, RedirectsAreFollowedWithoutTheTokenToAnotherHost) {
  const std::string other = LocalApiService::Url(LocalApiService::kDiscoveredHost) + "/v1/elsewhere";
  Service().Script({{"GET /v1/moved", {{{"status", 302}, {"headers", {{"Location", other}}}}}}});
  auto response = Get(Local(), Url("/v1/moved"), "tok");
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 404);  // the last answer is the one returned
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderOf(requests[1], "Host"), LocalApiService::kDiscoveredHost);
  EXPECT_EQ(HeaderOf(requests[1], "Authorization"), "<none>");
}

TEST_F(Transport, RedirectsStopAfterTen) {
  Service().Script({{"GET /v1/loop", {{{"status", 302}, {"headers", {{"Location", "/v1/loop"}}}}}}});
  auto response = Get(Local(), Url("/v1/loop"));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().Text(), HasSubstr("Maximum (10) redirects followed"));
  EXPECT_EQ(Requests().size(), 11u);
}

TEST_F(Transport, TheSystemRootsDirectoryIsUsedWithoutABundle) {
  // A hashed directory holding only the test CA: trusted through CAPATH alone.
  const std::string roots = home_ / "roots";
  std::filesystem::create_directories(roots);
  std::filesystem::copy_file(Service().CaFile(), roots + "/test-ca.pem");
  ASSERT_TRUE(RunsToSuccess("/usr/bin/openssl", {"rehash", roots}));
  CurlSettings settings = Local();
  settings.caFile.clear();
  settings.caPath = roots;
  auto response = Get(settings, Url("/v1/server/user"));
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
}

// A request for a discovered address trusts the roots of the alternate CA
// file alone: neither the ordinary roots beside it, nor a file that holds
// no certificate.
struct AlternateRoots {
  const char* name;
  const char* alternateCa;  // what the file holds: "service", "other", "garbage" or "none"
  bool answered;
};

class AlternateTrust : public Transport, public testing::WithParamInterface<AlternateRoots> {
 protected:
  // The file the transport reads, made by root as the package installs it.
  std::string AlternateCaFile() {
    const std::string file = home_ / "alternate-api-ca.pem";
    const std::string holds = GetParam().alternateCa;
    if (holds == "service") std::filesystem::copy_file(Service().CaFile(), file);
    if (holds == "garbage") testing_support::WriteFile(file, "-----BEGIN CERTIFICATE-----\nnot base64\n");
    if (holds == "other") {
      EXPECT_TRUE(RunsToSuccess(
          "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                               "-days", "2", "-keyout", home_ / "other.key", "-out", file, "-subj", "/CN=another CA"}));
    }
    return file;
  }
};

TEST_P(AlternateTrust, TheAlternateCaFileAloneDecides) {
  CurlSettings settings = Local();  // the ordinary roots trust the service
  settings.alternateCaFile = AlternateCaFile();
  HttpRequest request = GetOf(Url(LocalApiService::kDiscoveredHost, "/v1/server/user"));
  request.trust = HttpRequest::Trust::AlternateApiCa;
  auto response = Send(settings, request, "tok");
  EXPECT_EQ(response.has_value(), GetParam().answered);
  if (!response) {
    EXPECT_EQ(response.error().Kind(), ErrorKind::UntrustedPeer) << response.error().Text();
  }
  EXPECT_EQ(Requests().size(), GetParam().answered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, AlternateTrust,
                         testing::Values(AlternateRoots{"TheServicesCa", "service", true},
                                         AlternateRoots{"AnotherCa", "other", false},
                                         AlternateRoots{"Garbage", "garbage", false},
                                         AlternateRoots{"Missing", "none", false}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(Transport, AnAlternateCaRequestNeedsNoOrdinaryRoots) {
  CurlSettings settings = Local();
  settings.caFile.clear();  // the system's roots, which lack the test CA
  settings.alternateCaFile = home_ / "alternate-api-ca.pem";
  std::filesystem::copy_file(Service().CaFile(), settings.alternateCaFile);
  HttpRequest request = GetOf(Url(LocalApiService::kDiscoveredHost, "/v1/server/user"));
  request.trust = HttpRequest::Trust::AlternateApiCa;
  auto response = Send(settings, request);
  ASSERT_TRUE(response.has_value()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
}

// One connection carries every request of a transport to a host, kept open
// between them; a request on it is the same, byte for byte, as the one that
// opened it.
TEST_F(Transport, RequestsOfATransportShareOneConnection) {
  Service().Script({{"POST /v1/auth/renew", {{{"body", "{}"}}}}});
  CurlTransport transport("1.1.0 linux", Local());
  ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  ASSERT_TRUE(transport.Exchange(PostOf(Url("/v1/auth/renew")), "tok").has_value());
  ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  auto requests = Requests();
  EXPECT_THAT(ConnectionsOf(requests), ElementsAre(0, 0, 0));
  EXPECT_THAT(Service().Handshakes(), ElementsAre(Full()));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2]["headers"], requests[0]["headers"]);
}

// However the server ends a connection after its answer, the next request
// opens another and is answered.
class TransportConnectionEnd : public Transport, public testing::WithParamInterface<ConnectionEnd> {};

TEST_P(TransportConnectionEnd, EveryRequestIsStillAnswered) {
  Service().Script({{"POST /v1/auth/renew", {{{"body", "{}"}}}}});
  Service().EndConnections(GetParam());
  CurlTransport transport("1.1.0 linux", Local());
  for (const HttpRequest& request : {GetOf(Url("/v1/server/user")), PostOf(Url("/v1/auth/renew")),
                                     GetOf(Url("/v1/server/user")), PostOf(Url("/v1/auth/renew"))}) {
    auto response = transport.Exchange(request, "");
    ASSERT_TRUE(response.has_value()) << response.error().Text();
    EXPECT_EQ(response->status, 200);
  }
  EXPECT_THAT(ConnectionsOf(Requests()), ElementsAre(0, 1, 2, 3));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransportConnectionEnd,
                         testing::Values(ConnectionEnd::Announced, ConnectionEnd::Silent), [](const auto& testCase) {
                           return testCase.param == ConnectionEnd::Announced ? "Announced" : "Silent";
                         });

// A server may end a kept connection just as the next request goes out on
// it, with no answer: the request goes again, body and all, on a new
// connection. On a new connection, the same silence is a failed exchange.
TEST_F(Transport, ARequestLostWithAKeptConnectionGoesAgainOnANewOne) {
  Service().Script({{"POST /v1/auth/renew", {{{"body", "{}"}}, {{"drop", true}}, {{"body", "{}"}}, {{"drop", true}}}}});
  CurlTransport transport("1.1.0 linux", Local());
  for (int i = 0; i < 2; ++i) {
    auto response = transport.Exchange(PostOf(Url("/v1/auth/renew")), "");
    ASSERT_TRUE(response.has_value()) << response.error().Text();
  }
  auto requests = Requests();
  EXPECT_THAT(ConnectionsOf(requests), ElementsAre(0, 0, 1));
  for (const Json& request : requests) EXPECT_EQ(request["body"], "null");

  auto lost = CurlTransport("1.1.0 linux", Local()).Exchange(PostOf(Url("/v1/auth/renew")), "");
  ASSERT_FALSE(lost.has_value());
  EXPECT_THAT(lost.error().Text(), HasSubstr("Empty reply from server"));
  EXPECT_EQ(Requests().size(), 4u);
}

// A request asking for a new connection goes over none opened before it,
// to any host; later requests keep to the new one.
TEST_F(Transport, AFreshConnectionLeavesEveryEarlierOneBehind) {
  HttpRequest fresh = GetOf(Url("/v1/server/user"));
  fresh.freshConnection = true;
  CurlTransport transport("1.1.0 linux", Local());
  for (const HttpRequest& request :
       {GetOf(Url("/v1/server/user")), GetOf(Url(LocalApiService::kDiscoveredHost, "/v1/server/user")), fresh,
        GetOf(Url(LocalApiService::kDiscoveredHost, "/v1/server/user")), GetOf(Url("/v1/server/user"))}) {
    ASSERT_TRUE(transport.Exchange(request, "").has_value());
  }
  EXPECT_THAT(ConnectionsOf(Requests()), ElementsAre(0, 1, 2, 3, 2));
}

// After a failed exchange, one that ran out of time on a kept connection
// included, neither the connection nor the TLS session serves a later one.
TEST_F(Transport, AFailedExchangeLeavesNoConnectionOrSessionBehind) {
  Service().Script({{"GET /v1/server/user", {{{"body", "{}"}}, {{"delay_s", 1}, {"body", "{}"}}, {{"body", "{}"}}}}});
  CurlTransport transport("1.1.0 linux", Local());
  ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  auto stalled = transport.Exchange(GetOf(Url("/v1/server/user"), 300ms), "");
  ASSERT_FALSE(stalled.has_value());
  EXPECT_THAT(stalled.error().Text(), HasSubstr("Operation timed out"));
  ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  EXPECT_THAT(ConnectionsOf(Requests()), ElementsAre(0, 0, 1));
  EXPECT_THAT(Service().Handshakes(2), ElementsAre(Full(), Full()));
}

// A connection the server ended is opened again, its handshake taking up
// the session of an earlier one.
TEST_F(Transport, LaterConnectionsResumeTheFirstConnectionsSession) {
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport transport("1.1.0 linux", Local());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  EXPECT_THAT(Service().Handshakes(), ElementsAre(Full(), Resumed(), Resumed()));
  EXPECT_EQ(Requests().size(), 3u);
}

// A run's API and error-report transports, side by side.
TEST_F(Transport, TwoTransportsNeverShareASession) {
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport api("1.1.0 linux", Local());
  CurlTransport reports("1.1.0", Local());
  for (CurlTransport* transport : {&api, &reports, &api, &reports}) {
    ASSERT_TRUE(Get(*transport, Url("/v1/server/user")).has_value());
  }
  EXPECT_THAT(Service().Handshakes(), ElementsAre(Full(), Full(), Resumed(), Resumed()));
}

TEST_F(Transport, ASessionServesOnlyTheHostNameThatMadeIt) {
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport transport("1.1.0 linux", Local());
  for (const char* host : {LocalApiService::kDefaultHost, LocalApiService::kDiscoveredHost,
                           LocalApiService::kDefaultHost, LocalApiService::kDiscoveredHost}) {
    ASSERT_TRUE(Get(transport, Url(host, "/v1/server/user")).has_value());
  }
  EXPECT_THAT(Service().Handshakes(),
              ElementsAre(Full(LocalApiService::kDefaultHost), Full(LocalApiService::kDiscoveredHost),
                          Resumed(LocalApiService::kDefaultHost), Resumed(LocalApiService::kDiscoveredHost)));
}

// With TLS 1.2 the session exists before the client checks the names of the
// certificate; a check that fails must not leave it to the next handshake.
TEST_F(Transport, AFailedNameCheckLeavesNoSessionToResume) {
  Service().Present({.upToTls12 = true});
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport transport("1.1.0 linux", Local());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  for (int i = 0; i < 2; ++i) {
    auto response = Get(transport, "https://wrong-name.test/v1/server/user");
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().Text(), HasSubstr("no alternative certificate subject name matches"));
  }
  EXPECT_THAT(Service().Handshakes(4),
              ElementsAre(Full(), Resumed(), Full("wrong-name.test"), Full("wrong-name.test")));
}

// A server that changes between two requests of a run and refuses the
// session offered: the next handshake is a full one, and the one after
// resumes its session.
struct ServerChange {
  const char* name;
  LocalApiService::Tls tls;
};

class TransportServerChange : public Transport, public testing::WithParamInterface<ServerChange> {};

TEST_P(TransportServerChange, FallsBackToAFullHandshake) {
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport transport("1.1.0 linux", Local());
  ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  Service().Present(GetParam().tls);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
  EXPECT_THAT(Service().Handshakes(), ElementsAre(Full(), Full(), Resumed()));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransportServerChange,
                         testing::Values(ServerChange{"TicketKeysReplaced", {.ticketKeys = 1}},
                                         ServerChange{"CertificateRenewed", {.certificate = Certificate::Renewed}}),
                         [](const auto& testCase) { return testCase.param.name; });

// Refusals the client's own settings make.
struct RefusedServer {
  const char* name;
  std::string expected;  // part of the transport's error
};

class TransportRefusal : public Transport, public testing::WithParamInterface<RefusedServer> {};

TEST_P(TransportRefusal, FailsWithTheTransportsError) {
  const std::string name = GetParam().name;
  CurlSettings settings = Local();
  std::string url = Url("/v1/server/user");
  if (name == "SystemRootsRejectTheTestCa") {
    settings.caFile.clear();
  } else {
    settings.connectTo.clear();
    url = "https://127.0.0.1:1/v1/server/user";
  }
  auto response = Get(settings, url);
  ASSERT_FALSE(response.has_value()) << response->status;
  EXPECT_THAT(response.error().Text(), HasSubstr(GetParam().expected));
  EXPECT_TRUE(Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, TransportRefusal,
                         testing::Values(RefusedServer{"SystemRootsRejectTheTestCa", "SSL certificate problem"},
                                         RefusedServer{"Unreachable", "Failed to connect to 127.0.0.1 port 1"}),
                         [](const auto& testCase) { return testCase.param.name; });

// Refusals of what the server presents, met by a transport's first request
// and by one that holds a session of the same service: the session must
// never stand in for the checks.
enum class Moment { First, Resumed };

struct RefusedPresentation {
  const char* name;
  Certificate certificate;  // the server presents it from the refused request on
  const char* host;         // of the refused request's URL
  const char* path;
  std::string expected;  // part of the transport's error
  // What the service completed for the refused request: the host name is
  // checked after the handshake, the redirect's target after the answer.
  std::size_t handshakes = 0;
  std::size_t requests = 0;
};

class TransportTlsRefusal : public Transport,
                            public testing::WithParamInterface<std::tuple<Moment, RefusedPresentation>> {};

TEST_P(TransportTlsRefusal, FailsWithTheTransportsError) {
  const auto& [moment, refusal] = GetParam();
  Service().Script({{"GET /v1/moved",
                     {{{"status", 302},
                       {"headers", {{"Location", "http://127.0.0.1:" + std::to_string(Service().Port()) + "/x"}}}}}}});
  Service().EndConnections(ConnectionEnd::Announced);
  CurlTransport transport("1.1.0 linux", Local());
  std::size_t earlier = 0;
  if (moment == Moment::Resumed) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Get(transport, Url("/v1/server/user")).has_value());
    ASSERT_THAT(Service().Handshakes(), ElementsAre(Full(), Resumed()));
    earlier = 2;
  }
  Service().Present({.certificate = refusal.certificate});
  auto response = Get(transport, Url(refusal.host, refusal.path));
  ASSERT_FALSE(response.has_value()) << response->status;
  EXPECT_THAT(response.error().Text(), HasSubstr(refusal.expected));
  EXPECT_EQ(Service().Handshakes(earlier + refusal.handshakes).size(), earlier + refusal.handshakes);
  EXPECT_EQ(Requests().size(), earlier + refusal.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TransportTlsRefusal,
    testing::Combine(
        testing::Values(Moment::First, Moment::Resumed),
        testing::Values(RefusedPresentation{"WrongHostName", Certificate::Issued, "wrong-name.test", "/v1/server/user",
                                            "no alternative certificate subject name matches", 1},
                        RefusedPresentation{"UnknownCa", Certificate::ForeignCa, LocalApiService::kDefaultHost,
                                            "/v1/server/user",
                                            "SSL certificate problem: unable to get local issuer certificate"},
                        RefusedPresentation{"SelfSigned", Certificate::SelfSigned, LocalApiService::kDefaultHost,
                                            "/v1/server/user", "SSL certificate problem: self-signed certificate"},
                        RefusedPresentation{"Expired", Certificate::Expired, LocalApiService::kDefaultHost,
                                            "/v1/server/user", "SSL certificate problem: certificate has expired"},
                        RefusedPresentation{"RedirectToPlainHttp", Certificate::Issued, LocalApiService::kDefaultHost,
                                            "/v1/moved", "http", 1, 1})),
    [](const auto& testCase) {
      return std::string(std::get<0>(testCase.param) == Moment::First ? "First" : "Resumed") + "_" +
             std::get<1>(testCase.param).name;
    });

}  // namespace
}  // namespace vanectl
