// One HTTPS exchange, behind an interface: the real one goes through
// libcurl, the tests' fake answers from a script.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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
  // Which roots the server's certificate must chain to.
  enum class Trust {
    SystemRoots,    // the official API address, the error collector
    AlternateApiCa  // a discovered API address: the service's own CA alone
  };
  Method method = Method::Get;
  Trust trust = Trust::SystemRoots;
  std::string url;
  std::string body;  // sent for a POST only
  std::string contentType{constants::kJsonContentType};
  std::vector<std::string> extraHeaders;  // whole "Name: value" lines
  BodySink* bodySink = nullptr;           // when set, the answer body goes there
  // The whole exchange: resolving, connecting, TLS, redirects and the body.
  std::chrono::milliseconds timeout = constants::kRequestTimeout;
  // Sent over a connection opened for it, which closes every connection
  // earlier exchanges left open: one opened before the routes changed (a
  // tunnel came up, say) would still take the old way.
  bool freshConnection = false;
};

// An answer of any status; a failed exchange is an error instead (the
// status -1 with no body). The body stays empty when a sink took it.
struct HttpResponse {
  std::string body;
  long status = -1;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request with "Authorization: Bearer <token>" when the token is
  // not empty and reads the whole answer, over a connection an earlier
  // exchange left open to the same host when there is one. Any failure of
  // the transport, including an answer body cut short, is an error.
  virtual Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view token) = 0;
};

}  // namespace vanectl
