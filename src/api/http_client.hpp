// The only way to the service's REST API: fixed framing, and on an answer
// that looks like a blocked network (no answer, 400, above 500) one
// discovery of the alternate base URL and one repeat of the request there.
// A discovered address, found now or stored by an earlier run, is trusted
// only with a certificate of the service's own CA. The client holds the
// run's fallback state: it changes with what the requests find, and the run
// takes it back at its end to save it.
#pragma once

#include <string>
#include <string_view>

#include "api/address_discovery.hpp"
#include "api/api_fallback.hpp"
#include "api/http_transport.hpp"
#include "common/constants.hpp"

namespace vanectl {

class HttpClient {
 public:
  // The base URL is chosen once, here: the stored domain when the network
  // is known to be restricted, otherwise `defaultBaseUrl`.
  HttpClient(ApiFallback fallback, HttpTransport& transport, const AddressDiscovery& discovery,
             std::string_view defaultBaseUrl = constants::kDefaultBaseUrl);

  // With a sink, the answer body goes there as it arrives; the sink starts
  // again when the request is repeated.
  Result<HttpResponse> Get(std::string_view path, std::string_view token, BodySink* sink = nullptr);
  // `jsonBody` is sent as it is: a record's encoded text, or null.
  Result<HttpResponse> Post(std::string_view path, std::string_view token,
                            std::string_view jsonBody = constants::kJsonNull);
  // Over a connection opened for it, the repeat too: for an answer about the
  // way this machine's traffic takes now (see HttpRequest::freshConnection).
  Result<HttpResponse> GetOverNewConnection(std::string_view path, std::string_view token);

  // The fallback state as this run's requests have left it.
  const ApiFallback& Fallback() const { return fallback_; }
  // The account API, when the service reports the network as restricted:
  // the next runs start on the discovered address, with this country's
  // locations.
  void RecordRestrictedNetwork(const std::string& countryCode);

 private:
  // `shape` is the request but for its URL, which a base URL and `path` make,
  // and the roots it trusts, which the base URL decides.
  Result<HttpResponse> Send(const HttpRequest& shape, std::string_view path, std::string_view token);
  Result<HttpRequest> BuildRequest(const std::string& baseUrl, HttpRequest shape, std::string_view path) const;
  // Repeats the request on a discovered base URL; once its server has shown
  // the service's certificate, the URL is in use and recorded in the
  // fallback state. Otherwise nothing changed.
  Result<HttpResponse> RepeatOnDiscoveredAddress(const HttpRequest& shape, std::string_view path,
                                                 std::string_view token);

  ApiFallback fallback_;
  HttpTransport& transport_;
  const AddressDiscovery& discovery_;
  std::string defaultBaseUrl_;
  std::string baseUrl_;
};

}  // namespace vanectl
