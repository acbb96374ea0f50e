#include "support/fake_transport.hpp"

#include <algorithm>
#include <new>

namespace vanectl::testing_support {

namespace {

std::string MethodName(HttpRequest::Method method) { return method == HttpRequest::Method::Get ? "GET" : "POST"; }

}  // namespace

std::string PathOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = url.find('/', hostStart);
  return slash == std::string_view::npos ? std::string() : std::string(url.substr(slash));
}

std::string FakeTransport::Sent::Line() const { return MethodName(method) + " " + PathOf(url); }

std::vector<std::string> FakeTransport::SentLines() const {
  std::vector<std::string> lines;
  lines.reserve(sent.size());
  for (const Sent& request : sent) lines.push_back(request.Line());
  return lines;
}

void FakeTransport::Script(const std::string& request, std::vector<Answer> answers) {
  script_[request] = Queue{std::move(answers), 0};
}

FakeTransport::Queue* FakeTransport::Find(const std::string& method, const std::string& url) {
  for (const std::string& key : {method + " " + url, method + " " + PathOf(url)}) {
    if (auto found = script_.find(key); found != script_.end() && !found->second.answers.empty()) {
      return &found->second;
    }
  }
  return nullptr;
}

Result<HttpResponse> FakeTransport::Exchange(const HttpRequest& request, std::string_view token) {
  const std::string method = MethodName(request.method);
  sent.push_back({request.method, request.url, request.method == HttpRequest::Method::Post ? request.body : "",
                  std::string(token)});
  Queue* queue = Find(method, request.url);
  if (queue == nullptr) return Fail("Could not resolve host: " + request.url);
  const Answer& answer = queue->answers[std::min(queue->next, queue->answers.size() - 1)];
  ++queue->next;
  if (answer.unreachable) return Fail("Failed to connect to " + request.url);
  if (answer.untrusted) {
    return Fail("SSL certificate problem: unable to get local issuer certificate", ErrorKind::UntrustedPeer);
  }
  if (answer.outOfMemory) throw std::bad_alloc();
  HttpResponse response{.body = {}, .status = answer.status};
  if (request.bodySink == nullptr) {
    response.body = answer.body;
    return response;
  }
  request.bodySink->Restart();
  for (std::size_t at = 0; at < answer.body.size(); at += pieceSize) {
    request.bodySink->Append(std::string_view(answer.body).substr(at, pieceSize));
  }
  return response;
}

}  // namespace vanectl::testing_support
