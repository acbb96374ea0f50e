// One HTTPS exchange over libcurl: a fresh connection, closed after the
// answer, with the service's fixed headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_settings.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

// Takes an answer body piece by piece as it arrives, in place of
// HttpResponse::body, so a long answer need not be held whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // An answer begins: pieces taken before belong to one that is not used.
  virtual void Restart() = 0;
  virtual void Append(std::string_view piece) = 0;
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::string body;  // sent for a POST only
  std::string contentType{constants::kJsonContentType};
  std::vector<std::string> extraHeaders;  // whole "Name: value" lines
  BodySink* bodySink = nullptr;           // when set, the answer body goes there
};

// An answer of any status; a failed exchange is an error instead (the
// status -1 with no body). The body stays empty when a sink took it.
struct HttpResponse {
  std::string body;
  long status = -1;
};

class HttpTransport {
 public:
  // `userAgent` is the product version text that follows the product name.
  HttpTransport(TransportSettings settings, std::string_view userAgent);

  // Sends the request with "Authorization: Bearer <token>" when the token is
  // not empty and reads the whole answer. Any failure of the transport,
  // including an answer body cut short, is an error with curl's text.
  Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view token) const;

 private:
  TransportSettings settings;
  std::string userAgentHeader;
};

}  // namespace vanectl
