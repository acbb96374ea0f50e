/*
 * Sends real HTTPS requests through HttpTransport to a local service and checks what arrives there
 * and which failures come back. Each test scripts the service or alters the transport settings,
 * makes one exchange through the fixture's Get, then reads the response or error and the requests
 * the service recorded. The recorded requests matter as much as the result: they show what was
 * sent, or that a refusal came before anything was.
 */
#include "api/http_transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/support/api_fixture.hpp"

namespace vanectl {
namespace {

using testing::HasSubstr;
using testing_support::HeaderOf;
using testing_support::LocalApiService;

class Transport : public testing_support::ApiFixture {
 protected:
  // The short time-out bounds a hanging exchange to 1.5 seconds, so a broken case fails quickly.
  TransportSettings Local() {
    TransportSettings settings = Settings().transport;
    settings.timeout = std::chrono::milliseconds(1500);
    return settings;
  }
  // Builds a new transport for each call, so a test can change any setting between calls. The
  // version string given here is the one that must show up in the User-Agent header.
  Result<HttpResponse> Get(const TransportSettings& settings, const std::string& url, std::string_view token = "") {
    HttpRequest request;
    request.url = url;
    return HttpTransport(settings, "1.1.0 linux").Exchange(request, token);
  }
  std::string Url(const std::string& path) { return Service().Url() + path; }
};

TEST_F(Transport, SendsExactlyTheServiceHeaders) {
  auto response = Get(Local(), Url("/v1/server/user"), "tok");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  Json headers = requests[0]["headers"];
  std::vector<std::string> names;
  for (const auto& [name, value] : headers.items()) names.push_back(name);
  // The set is exact, so a header the HTTP library adds by itself, such as libcurl's usual Accept,
  // would fail the test.
  EXPECT_THAT(names, testing::UnorderedElementsAre("Host", "Content-Type", "User-Agent", "Authorization"));
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "OstreaneLinux/1.1.0 linux");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(HeaderOf(requests[0], "Host"), LocalApiService::kDefaultHost);
  EXPECT_TRUE(requests[0]["body"].is_null());
}

// A line break would end the Authorization header and turn the rest of the token into a header of
// its own.
TEST_F(Transport, ATokenWithALineBreakIsRefusedBeforeSending) {
  auto response = Get(Local(), Url("/v1/server/user"), "tok\r\nX-Injected: 1");
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Transport, AnAnswerCutShortIsAFailedExchange) {
  Service().Script({{"GET /v1/server/configurations/a", {{{"truncate", true}, {"body", "PK-archive-bytes"}}}}});
  auto response = Get(Local(), Url("/v1/server/configurations/a"));
  ASSERT_FALSE(response.has_value());
  // The body is 16 bytes long and the service closes after half of it: 8 are still due. A partial
  // body must come back as an error, never as a short success.
  EXPECT_THAT(response.error().text(), HasSubstr("transfer closed with 8 bytes remaining"));
}

TEST_F(Transport, AnAnswerStalledPastTheTimeOutIsAFailedExchange) {
  Service().Script(
      {{"GET /v1/server/configurations/a", {{{"truncate", true}, {"hold_s", 3}, {"body", "PK-archive-bytes"}}}}});
  TransportSettings settings = Local();
  // The service holds the connection for 3 seconds, ten times this limit, so the time-out strikes
  // well before the close that would give the other error.
  settings.timeout = std::chrono::milliseconds(300);
  auto response = Get(settings, Url("/v1/server/configurations/a"));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().text(), HasSubstr("Operation timed out"));
}

// The second host is the same local service under another name. The token belongs to the first
// host and must be missing from the followed request. The new path is not scripted, which explains
// the 404.
TEST_F(Transport, RedirectsAreFollowedWithoutTheTokenToAnotherHost) {
  const std::string other = Service().Url(LocalApiService::kDiscoveredHost) + "/v1/elsewhere";
  Service().Script({{"GET /v1/moved", {{{"status", 302}, {"headers", {{"Location", other}}}}}}});
  auto response = Get(Local(), Url("/v1/moved"), "tok");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 404);  // the last answer is the one returned
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderOf(requests[1], "Host"), LocalApiService::kDiscoveredHost);
  EXPECT_EQ(HeaderOf(requests[1], "Authorization"), "<none>");
}

TEST_F(Transport, ARedirectToPlainHttpIsRefused) {
  Service().Script({{"GET /v1/moved",
                     {{{"status", 302},
                       {"headers", {{"Location", "http://127.0.0.1:" + std::to_string(Service().port()) + "/x"}}}}}}});
  auto response = Get(Local(), Url("/v1/moved"), "tok");
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().text(), HasSubstr("http"));
  // One recorded request: the redirect itself was served, its target was not.
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(Transport, RedirectsStopAfterTen) {
  Service().Script({{"GET /v1/loop", {{{"status", 302}, {"headers", {{"Location", "/v1/loop"}}}}}}});
  auto response = Get(Local(), Url("/v1/loop"));
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().text(), HasSubstr("Maximum (10) redirects followed"));
  // The first request plus ten followed redirects make 11; the eleventh redirect is the one
  // refused.
  EXPECT_EQ(Requests().size(), 11u);
}

TEST_F(Transport, TheSystemRootsDirectoryIsUsedWithoutABundle) {
  // A hashed directory holding only the test CA: trusted through CAPATH alone.
  const std::string roots = home / "roots";
  // OpenSSL finds a CA in a directory by a file name made from the subject's hash. Copying the
  // certificate is not enough; the rehash creates that name. The && chain returns 0 only if all
  // steps worked.
  ASSERT_EQ(std::system(("mkdir -p " + roots + " && cp " + Service().caFile() + " " + roots +
                         "/test-ca.pem && openssl rehash " + roots)
                            .c_str()),
            0);
  TransportSettings settings = Local();
  // With the bundle still set, the exchange would succeed without the directory and prove nothing.
  settings.caFile.clear();
  settings.caPath = roots;
  auto response = Get(settings, Url("/v1/server/user"));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
}

struct RefusedServer {
  const char* name;
  std::string expected;  // part of the transport's error
};

class UntrustedOrUnreachable : public Transport, public testing::WithParamInterface<RefusedServer> {};

// The case name also selects the set-up below. The last branch takes any name not matched before
// it, so a new case needs a branch of its own.
TEST_P(UntrustedOrUnreachable, FailsWithTheTransportsError) {
  const std::string name = GetParam().name;
  TransportSettings settings = Local();
  std::string url = Url("/v1/server/user");
  // Declared out here so that the second service outlives its branch: it must be up during the
  // exchange and able to report its requests afterwards.
  std::unique_ptr<LocalApiService> selfSigned;
  if (name == "SystemRootsRejectTheTestCa") {
    settings.caFile.clear();
  } else if (name == "WrongHostName") {
    url = "https://wrong-name.test/v1/server/user";
  } else if (name == "SelfSigned") {
    selfSigned = std::make_unique<LocalApiService>(LocalApiService::Certificate::SelfSigned);
    settings.connectTo = selfSigned->ConnectTo();
    url = "https://localhost/v1/server/user";
  } else {
    // Without the rerouting, the request really goes to port 1 of the loopback address, where a
    // refused connection is expected.
    settings.connectTo.clear();
    url = "https://127.0.0.1:1/v1/server/user";
  }
  auto response = Get(settings, url);
  ASSERT_FALSE(response.has_value()) << response->status;
  EXPECT_THAT(response.error().text(), HasSubstr(GetParam().expected));
  // A certificate is judged during the TLS handshake, before any HTTP is sent, so neither service
  // may have seen a request.
  EXPECT_TRUE(Requests().empty());
  if (selfSigned) {
    EXPECT_TRUE(selfSigned->Requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UntrustedOrUnreachable,
    testing::Values(RefusedServer{"SystemRootsRejectTheTestCa", "SSL certificate problem"},
                    RefusedServer{"WrongHostName", "no alternative certificate subject name matches"},
                    RefusedServer{"SelfSigned", "SSL certificate problem: self-signed certificate"},
                    RefusedServer{"Unreachable", "Failed to connect to 127.0.0.1 port 1"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vanectl
