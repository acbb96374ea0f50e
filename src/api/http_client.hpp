// The only way to the service's REST API: fixed framing, and on an answer
// that looks like a blocked network (no answer, 400, above 500) one
// discovery of the alternate base URL and one repeat of the request there.
#pragma once

#include <string>
#include <string_view>

#include "api/anyroute.hpp"
#include "api/api_settings.hpp"
#include "api/cypher.hpp"
#include "api/http_transport.hpp"
#include "common/json_codec.hpp"

namespace vanectl {

class HttpClient {
 public:
  // The base URL is chosen once, here: the record's `Domain` when the
  // network is known to be restricted, otherwise `settings.baseUrl`.
  HttpClient(AnyRoute& ar, std::string_view userAgent, ApiSettings settings = {});

  // With a sink, the answer body goes there as it arrives; the sink starts
  // again when the request is repeated.
  Result<HttpResponse> Get(std::string_view path, std::string_view token, BodySink* sink = nullptr);
  // The body is the compact JSON of `value`; null when none is given.
  Result<HttpResponse> Post(std::string_view path, std::string_view token, const Json& value = nullptr);

  // Probe, reverse lookup and decoding; on success the new base URL is in
  // use and recorded in the AnyRoute record, on failure nothing changed.
  Status tryRestrictedMode();

  const std::string& BaseUrl() const { return baseUrl; }

 private:
  Result<HttpResponse> send(HttpRequest::Method method, std::string_view path, std::string_view token,
                            const std::string& body, BodySink* sink = nullptr);
  Result<HttpRequest> buildRequest(HttpRequest::Method method, std::string_view path, const std::string& body,
                                   BodySink* sink) const;
  Result<HttpResponse> makeRequest(const HttpRequest& request, std::string_view token) const;

  HttpTransport client;
  Cypher cypher;
  AnyRoute& ar;
  std::string baseUrl;
  DiscoverySettings discovery;
};

}  // namespace vanectl
