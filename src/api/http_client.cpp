#include "api/http_client.hpp"

#include <algorithm>

namespace vanectl {

namespace {

bool LooksBlocked(long status) { return status == 400 || status > 500; }

// A request line cannot carry these, and a country code from an answer is
// appended to the path unescaped.
bool HoldsControlOrSpace(std::string_view url) {
  return std::ranges::any_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

}  // namespace

HttpClient::HttpClient(AnyRoute& anyRoute, HttpTransport& transport, const AddressDiscovery& discovery,
                       std::string_view defaultBaseUrl)
    : anyRoute_(anyRoute),
      transport_(transport),
      discovery_(discovery),
      baseUrl_(anyRoute.State().restricted ? anyRoute.State().domain : std::string(defaultBaseUrl)) {}

Result<HttpResponse> HttpClient::Get(std::string_view path, std::string_view token, BodySink* sink) {
  return Send(HttpRequest::Method::Get, path, token, {}, sink);
}

Result<HttpResponse> HttpClient::Post(std::string_view path, std::string_view token, std::string_view jsonBody) {
  return Send(HttpRequest::Method::Post, path, token, std::string(jsonBody));
}

Result<HttpResponse> HttpClient::Send(HttpRequest::Method method, std::string_view path, std::string_view token,
                                      const std::string& body, BodySink* sink) {
  auto request = BuildRequest(method, path, body, sink);
  if (!request) return std::unexpected(request.error());
  auto first = transport_.Exchange(*request, token);
  if (first && !LooksBlocked(first->status)) return first;

  if (auto discovered = SwitchToDiscoveredAddress(); !discovered) return std::unexpected(discovered.error());
  auto repeat = BuildRequest(method, path, body, sink);
  if (!repeat) return std::unexpected(repeat.error());
  return transport_.Exchange(*repeat, token);
}

Result<HttpRequest> HttpClient::BuildRequest(HttpRequest::Method method, std::string_view path, const std::string& body,
                                             BodySink* sink) const {
  std::string url = baseUrl_ + std::string(path);
  if (HoldsControlOrSpace(url)) return Fail("invalid request URL \"" + url + "\": control character or space");
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.body = body;
  request.bodySink = sink;
  return request;
}

Status HttpClient::SwitchToDiscoveredAddress() {
  auto url = discovery_.DiscoverBaseUrl();
  if (!url) return std::unexpected(url.error());
  baseUrl_ = *url;
  anyRoute_.UseDiscoveredAddress(*url);
  return {};
}

}  // namespace vanectl
