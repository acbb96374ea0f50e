// HTTPS over libcurl: IPv4 only, no proxy, the system's trusted roots (the
// service's own CA alone for a discovered API address), the service's fixed
// headers. The connection of one exchange is kept open for the next ones of
// the same transport to the same host name, as HTTP/1.1 allows; one the
// server closed is opened again, resuming the TLS session of an earlier
// handshake.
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
  // The connections and TLS sessions this transport's exchanges left, which
  // later exchanges reuse and resume; made by the first exchange.
  struct Cache;

  Status OpenCache();
  Status LoadAlternateCa();
  Result<HttpResponse> Perform(const HttpRequest& request, std::string_view token);

  CurlSettings settings_;
  std::string userAgentHeader_;
  std::unique_ptr<Cache> cache_;
  std::string alternateCa_;  // the PEM text, once read
};

}  // namespace vanectl
