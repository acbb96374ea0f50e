// The service in process: answers each request from a script and keeps
// every request it was sent. An unscripted request fails as an unreachable
// network would.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_transport.hpp"

namespace vanectl::testing_support {

class FakeTransport final : public HttpTransport {
 public:
  struct Answer {
    long status = 200;
    std::string body;
    bool unreachable = false;  // the exchange fails: no answer at all
    bool outOfMemory = false;  // the exchange throws std::bad_alloc, as an allocation may
    bool untrusted = false;    // the server's certificate does not chain to the request's roots
  };
  struct Sent {
    HttpRequest::Method method;
    std::string url;
    std::string body;
    std::string token;
    std::string Line() const;  // "GET /v1/server/user", the path without scheme and host
  };

  // Answers for "METHOD URL" (a whole URL: that host only) or "METHOD /path"
  // (any host), in order; the last one answers every further request.
  void Script(const std::string& request, std::vector<Answer> answers);
  void Script(const std::string& request, Answer answer) { Script(request, std::vector<Answer>{std::move(answer)}); }

  // A body given to a sink arrives in pieces of this size.
  std::size_t pieceSize = std::size_t{16} * 1024;

  std::vector<Sent> sent;
  std::vector<std::string> SentLines() const;

  Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view token) override;

 private:
  struct Queue {
    std::vector<Answer> answers;
    std::size_t next = 0;
  };
  Queue* Find(const std::string& method, const std::string& url);

  std::map<std::string, Queue> script_;
};

// The path of a URL, query included: everything from the first "/" after
// the host.
std::string PathOf(std::string_view url);

}  // namespace vanectl::testing_support
