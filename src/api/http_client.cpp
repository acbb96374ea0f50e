#include "api/http_client.hpp"

#include <algorithm>

#include "api/discovered_url.hpp"

namespace vanectl {

namespace {

bool LooksBlocked(long status) { return status == 400 || status > 500; }

// A request line cannot carry these, and a country code from an answer is
// appended to the path unescaped.
bool HoldsControlOrSpace(std::string_view url) {
  return std::ranges::any_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

}  // namespace

HttpClient::HttpClient(AnyRoute& ar, std::string_view userAgent, ApiSettings settings)
    : client(std::move(settings.transport), userAgent),
      cypher(LoadCypher()),
      ar(ar),
      baseUrl(ar.GetStatus().restricted ? ar.GetStatus().domain : std::move(settings.baseUrl)),
      discovery(std::move(settings.discovery)) {}

Result<HttpResponse> HttpClient::Get(std::string_view path, std::string_view token, BodySink* sink) {
  return send(HttpRequest::Method::Get, path, token, {}, sink);
}

Result<HttpResponse> HttpClient::Post(std::string_view path, std::string_view token, const Json& value) {
  return send(HttpRequest::Method::Post, path, token, DumpJson(value));
}

Result<HttpResponse> HttpClient::send(HttpRequest::Method method, std::string_view path, std::string_view token,
                                      const std::string& body, BodySink* sink) {
  auto request = buildRequest(method, path, body, sink);
  if (!request) return std::unexpected(request.error());
  auto first = makeRequest(*request, token);
  if (first && !LooksBlocked(first->status)) return first;

  if (auto discovered = tryRestrictedMode(); !discovered) return std::unexpected(discovered.error());
  auto repeat = buildRequest(method, path, body, sink);
  if (!repeat) return std::unexpected(repeat.error());
  return makeRequest(*repeat, token);
}

Result<HttpRequest> HttpClient::buildRequest(HttpRequest::Method method, std::string_view path,
                                             const std::string& body, BodySink* sink) const {
  std::string url = baseUrl + std::string(path);
  if (HoldsControlOrSpace(url)) return Fail("invalid request URL \"" + url + "\": control character or space");
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.body = body;
  request.bodySink = sink;
  return request;
}

Result<HttpResponse> HttpClient::makeRequest(const HttpRequest& request, std::string_view token) const {
  return client.Exchange(request, token);
}

Status HttpClient::tryRestrictedMode() {
  if (auto probe = QueryTimeServer(discovery.probe); !probe) return probe;
  auto names = discovery.resolver->LookupAddr(discovery.lookupAddress);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return Fail("lookup " + discovery.lookupAddress + ": no name published");
  auto url = DiscoveredBaseUrl(cypher, names->front());
  if (!url) return std::unexpected(url.error());
  baseUrl = *url;
  ar.GetStatus().domain = *url;
  ar.GetStatus().on = true;
  return {};
}

}  // namespace vanectl
