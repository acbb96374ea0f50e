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
  HttpRequest shape;
  shape.bodySink = sink;
  return Send(shape, path, token);
}

Result<HttpResponse> HttpClient::Post(std::string_view path, std::string_view token, std::string_view jsonBody) {
  HttpRequest shape;
  shape.method = HttpRequest::Method::Post;
  shape.body = jsonBody;
  return Send(shape, path, token);
}

Result<HttpResponse> HttpClient::GetOverNewConnection(std::string_view path, std::string_view token) {
  HttpRequest shape;
  shape.freshConnection = true;
  return Send(shape, path, token);
}

Result<HttpResponse> HttpClient::Send(const HttpRequest& shape, std::string_view path, std::string_view token) {
  auto request = BuildRequest(shape, path);
  if (!request) return std::unexpected(request.error());
  auto first = transport_.Exchange(*request, token);
  if (first && !LooksBlocked(first->status)) return first;

  if (auto discovered = SwitchToDiscoveredAddress(); !discovered) return std::unexpected(discovered.error());
  auto repeat = BuildRequest(shape, path);
  if (!repeat) return std::unexpected(repeat.error());
  return transport_.Exchange(*repeat, token);
}

Result<HttpRequest> HttpClient::BuildRequest(HttpRequest shape, std::string_view path) const {
  std::string url = baseUrl_ + std::string(path);
  if (HoldsControlOrSpace(url)) return Fail("invalid request URL \"" + url + "\": control character or space");
  shape.url = std::move(url);
  return shape;
}

Status HttpClient::SwitchToDiscoveredAddress() {
  auto url = discovery_.DiscoverBaseUrl();
  if (!url) return std::unexpected(url.error());
  baseUrl_ = *url;
  anyRoute_.UseDiscoveredAddress(*url);
  return {};
}

}  // namespace vanectl
