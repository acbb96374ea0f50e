// HTTPS over libcurl: a fresh connection per exchange, closed after the
// answer, IPv4 only, no proxy, the system's trusted roots (the service's
// own CA alone for a discovered API address), the service's fixed headers. The TLS session of one exchange is resumed
// by the next ones of the same transport to the same host name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_transport.hpp"

namespace vanectl {

struct CurlSettings {
  // A PEM file of trusted roots; empty trusts the system's roots through
  // the hashed directory `caPath`, so no bundle is parsed per connection.
  std::string caFile;
  std::string caPath{constants::kTrustedRootsDir};
  // The roots of a request that trusts the service's own CA alone; read,
  // with root's ownership checked, by the first such request.
  std::string alternateCaFile{constants::kAlternateApiCaFile};
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries (curl's connect-to): a test
  // sends every host name to its local service. Empty in production.
  std::vector<std::string> connectTo;
  // A longer answer body is a failed exchange: one that goes to a sink, or
  // one held whole in HttpResponse::body.
  std::size_t maxAnswerBytes = constants::kMaxAnswerBytes;
  std::size_t maxHeldAnswerBytes = constants::kMaxHeldAnswerBytes;
};

class CurlTransport final : public HttpTransport {
 public:
  // `userAgent` is the product version text that follows the product name.
  explicit CurlTransport(std::string_view userAgent, CurlSettings settings = {});
  ~CurlTransport() override;

  Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view token) override;

 private:
  // The TLS sessions this transport's handshakes made, which later
  // handshakes resume; made by the first exchange.
  struct SessionCache;

  Status OpenSessionCache();
  Status LoadAlternateCa();
  Result<HttpResponse> Perform(const HttpRequest& request, std::string_view token);

  CurlSettings settings_;
  std::string userAgentHeader_;
  std::unique_ptr<SessionCache> sessions_;
  std::string alternateCa_;  // the PEM text, once read
};

}  // namespace vanectl
