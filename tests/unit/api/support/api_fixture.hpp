// Everything the API layer touches, in process: a data directory in a temp
// home, a scripted transport, a time probe and a resolver that answer as a
// test tells them, and the discovery over those two.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/address_discovery.hpp"
#include "api/api_fallback.hpp"
#include "api/http_client.hpp"
#include "host/data_directory.hpp"
#include "support/fake_transport.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl::testing_support {

// The base URL the client starts on, and the one FixedResolver's default
// name decodes to.
inline const std::string kDefaultBaseUrl = "https://api.default.test";
inline const std::string kDiscoveredBaseUrl = "https://api.rao.io";

// Keeps every request whole (content type, extra headers, time-out, sink)
// and hands it on: FakeTransport keeps only what the service would read.
class RequestLog final : public HttpTransport {
 public:
  explicit RequestLog(HttpTransport& inner) : inner_(inner) {}
  Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view token) override {
    requests.push_back(request);
    return inner_.Exchange(request, token);
  }
  std::vector<HttpRequest> requests;

 private:
  HttpTransport& inner_;
};

// Scripted answers, spelt out whole (designated initialisers would leave
// fields out and make a single answer read like a list of them).
inline FakeTransport::Answer Answered(long status, std::string body = "") {
  return {.status = status, .body = std::move(body), .unreachable = false};
}
// The exchange fails as it would with no answer or an answer cut short.
inline const FakeTransport::Answer kNoAnswer{.status = -1, .body = "", .unreachable = true};

// The server answers with a certificate the request does not trust.
inline const FakeTransport::Answer kUntrusted{
    .status = -1, .body = "", .unreachable = false, .outOfMemory = false, .untrusted = true};

// "scheme://host" of a URL: the part FakeTransport::Sent::Line leaves out.
inline std::string BaseOf(std::string_view url) { return std::string(url.substr(0, url.size() - PathOf(url).size())); }

class ApiFixture : public testing::Test {
 protected:
  ApiFixture() { EXPECT_TRUE(dataDirectory_.CreateDirectories()); }

  // The fallback state the client holds now.
  const ApiFallback& State() { return Http().Fallback(); }
  // The status file as an earlier run left it; before the first use of Http().
  void StartWith(const std::string& statusFile) {
    ::mkdir((home_ / ".ostrevane/connectivity").c_str(), 0700);
    WriteFile(StatusFile(), statusFile);
  }
  std::string StatusFile() const { return home_ / ".ostrevane/connectivity/status.json"; }

  // The client of this run, built on first use over the stored state as it
  // is then.
  HttpClient& Http() {
    if (!client_) {
      client_ = std::make_unique<HttpClient>(LoadApiFallback(dataDirectory_), log_, discovery_, kDefaultBaseUrl);
    }
    return *client_;
  }
  // The base URL the client's next request goes to, as a request shows it.
  std::string NextBaseUrl() {
    transport_.Script("GET /v1/next", Answered(200));
    EXPECT_TRUE(Http().Get("/v1/next", ""));
    return Hosts().back();
  }

  // "scheme://host" of every request sent.
  std::vector<std::string> Hosts() const {
    std::vector<std::string> hosts;
    hosts.reserve(transport_.sent.size());
    for (const FakeTransport::Sent& request : transport_.sent) hosts.push_back(BaseOf(request.url));
    return hosts;
  }
  std::vector<HttpRequest::Trust> Trusts() const {
    std::vector<HttpRequest::Trust> trusts;
    trusts.reserve(log_.requests.size());
    for (const HttpRequest& request : log_.requests) trusts.push_back(request.trust);
    return trusts;
  }
  // Whether each request sent asked for a new connection.
  std::vector<bool> FreshConnections() const {
    std::vector<bool> fresh;
    fresh.reserve(log_.requests.size());
    for (const HttpRequest& request : log_.requests) fresh.push_back(request.freshConnection);
    return fresh;
  }
  std::vector<std::string> SentTokens() const {
    std::vector<std::string> tokens;
    tokens.reserve(transport_.sent.size());
    for (const FakeTransport::Sent& request : transport_.sent) tokens.push_back(request.token);
    return tokens;
  }

  TempDir home_;
  DataDirectory dataDirectory_{home_.Path()};
  FakeTransport transport_;
  RequestLog log_{transport_};
  FakeTimeProbe probe_;
  FixedResolver resolver_;
  AddressDiscovery discovery_{probe_, resolver_};
  std::unique_ptr<HttpClient> client_;
};

}  // namespace vanectl::testing_support
