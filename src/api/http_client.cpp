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

HttpClient::HttpClient(ApiFallback fallback, HttpTransport& transport, const AddressDiscovery& discovery,
                       std::string_view defaultBaseUrl)
    : fallback_(std::move(fallback)),
      transport_(transport),
      discovery_(discovery),
      defaultBaseUrl_(defaultBaseUrl),
      baseUrl_(fallback_.restricted ? fallback_.domain : defaultBaseUrl_) {}

void HttpClient::RecordRestrictedNetwork(const std::string& countryCode) {
  fallback_.restricted = true;
  fallback_.countryCode = countryCode;
}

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
  auto request = BuildRequest(baseUrl_, shape, path);
  if (!request) return std::unexpected(request.error());
  auto first = transport_.Exchange(*request, token);
  if (first && !LooksBlocked(first->status)) return first;

  // A stored address whose server cannot show the service's certificate was
  // never the service's: it is not asked again, in this run or the next.
  if (!first && first.error().Kind() == ErrorKind::UntrustedPeer && baseUrl_ != defaultBaseUrl_) {
    // What was learnt through it goes too.
    baseUrl_ = defaultBaseUrl_;
    fallback_ = {};
  }
  return RepeatOnDiscoveredAddress(shape, path, token);
}

Result<HttpResponse> HttpClient::RepeatOnDiscoveredAddress(const HttpRequest& shape, std::string_view path,
                                                           std::string_view token) {
  auto url = discovery_.DiscoverBaseUrl();
  if (!url) return std::unexpected(url.error());
  auto repeat = BuildRequest(*url, shape, path);
  if (!repeat) return std::unexpected(repeat.error());
  auto response = transport_.Exchange(*repeat, token);
  // Whoever answers the reverse lookup names the address; only the
  // service's CA says it is the service's.
  if (!response && response.error().Kind() == ErrorKind::UntrustedPeer) return response;
  baseUrl_ = *url;
  fallback_.domain = *url;
  fallback_.on = true;
  return response;
}

Result<HttpRequest> HttpClient::BuildRequest(const std::string& baseUrl, HttpRequest shape,
                                             std::string_view path) const {
  std::string url = baseUrl + std::string(path);
  if (HoldsControlOrSpace(url)) return Fail("invalid request URL \"" + url + "\": control character or space");
  shape.trust = baseUrl == defaultBaseUrl_ ? HttpRequest::Trust::SystemRoots : HttpRequest::Trust::AlternateApiCa;
  shape.url = std::move(url);
  return shape;
}

}  // namespace vanectl
