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
      defaultBaseUrl_(defaultBaseUrl),
      baseUrl_(anyRoute.State().restricted ? anyRoute.State().domain : defaultBaseUrl_) {}

Result<HttpResponse> HttpClient::Get(std::string_view path, std::string_view token, BodySink* sink) {
  return Send(HttpRequest::Method::Get, path, token, {}, sink);
}

Result<HttpResponse> HttpClient::Post(std::string_view path, std::string_view token, std::string_view jsonBody) {
  return Send(HttpRequest::Method::Post, path, token, std::string(jsonBody));
}

Result<HttpResponse> HttpClient::Send(HttpRequest::Method method, std::string_view path, std::string_view token,
                                      const std::string& body, BodySink* sink) {
  auto request = BuildRequest(baseUrl_, method, path, body, sink);
  if (!request) return std::unexpected(request.error());
  auto first = transport_.Exchange(*request, token);
  if (first && !LooksBlocked(first->status)) return first;

  // A stored address whose server cannot show the service's certificate was
  // never the service's: it is not asked again, in this run or the next.
  if (!first && first.error().Kind() == ErrorKind::UntrustedPeer && baseUrl_ != defaultBaseUrl_) {
    baseUrl_ = defaultBaseUrl_;
    anyRoute_.DropDiscoveredAddress();
  }
  return RepeatOnDiscoveredAddress(method, path, token, body, sink);
}

Result<HttpResponse> HttpClient::RepeatOnDiscoveredAddress(HttpRequest::Method method, std::string_view path,
                                                           std::string_view token, const std::string& body,
                                                           BodySink* sink) {
  auto url = discovery_.DiscoverBaseUrl();
  if (!url) return std::unexpected(url.error());
  auto repeat = BuildRequest(*url, method, path, body, sink);
  if (!repeat) return std::unexpected(repeat.error());
  auto response = transport_.Exchange(*repeat, token);
  // Whoever answers the reverse lookup names the address; only the
  // service's CA says it is the service's.
  if (!response && response.error().Kind() == ErrorKind::UntrustedPeer) return response;
  baseUrl_ = *url;
  anyRoute_.UseDiscoveredAddress(*url);
  return response;
}

Result<HttpRequest> HttpClient::BuildRequest(const std::string& baseUrl, HttpRequest::Method method,
                                             std::string_view path, const std::string& body, BodySink* sink) const {
  std::string url = baseUrl + std::string(path);
  if (HoldsControlOrSpace(url)) return Fail("invalid request URL \"" + url + "\": control character or space");
  HttpRequest request;
  request.method = method;
  request.trust = baseUrl == defaultBaseUrl_ ? HttpRequest::Trust::SystemRoots : HttpRequest::Trust::AlternateApiCa;
  request.url = std::move(url);
  request.body = body;
  request.bodySink = sink;
  return request;
}

}  // namespace vanectl
