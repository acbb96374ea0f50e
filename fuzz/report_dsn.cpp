// The collector DSN of error reports, "https://PUBLIC:SECRET@HOST/PROJECT",
// with a report sent through it over an in-memory transport.
// Property: the secret part never shows in what is sent. Whatever it is,
// another secret of the same length and shape sends the same request. The secret is
// taken by two readings of where the user part of the URL ends: at its first
// "@", and at the last "@" before the path, as URL parsers read it.
#include <optional>
#include <string>
#include <vector>

#include "api/sentry_reporter.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

class RecordingTransport final : public HttpTransport {
 public:
  Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view /*token*/) override {
    sent.push_back(request);
    return HttpResponse{.body = "", .status = 200};
  }

  std::vector<HttpRequest> sent;
};

// What a request shows to the network, with the event id and the time,
// which change from one report to the next, left out.
std::string Shown(const HttpRequest& request) {
  std::string body = request.body;
  for (const std::string_view field : {R"("event_id":")", R"("sent_at":")"}) {
    const std::size_t start = body.find(field);
    if (start == std::string::npos) continue;
    const std::size_t from = start + field.size();
    const std::string value = body.substr(from, body.find('"', from) - from);
    if (value.empty()) continue;
    for (std::size_t at = body.find(value); at != std::string::npos; at = body.find(value, at + 1)) {
      body.replace(at, value.size(), "*");
    }
  }
  std::string shown = (request.method == HttpRequest::Method::Post ? "POST " : "GET ") + request.url + "\n";
  shown += request.contentType + "\n";
  for (const std::string& header : request.extraHeaders) shown += header + "\n";
  return shown + body;
}

std::vector<std::string> Sent(const std::string& dsn, std::string_view message) {
  RecordingTransport transport;
  SentryReporter reporter(transport, ReportSettings{.release = "vanectl@1.1.0", .dsn = dsn});
  reporter.Send(message);
  std::vector<std::string> shown;
  shown.reserve(transport.sent.size());
  for (const HttpRequest& request : transport.sent) shown.push_back(Shown(request));
  return shown;
}

struct Span {
  std::size_t from;
  std::size_t to;
};

// The secret: after the first ":" of the user part, to the user part's end.
std::optional<Span> Secret(std::string_view dsn, bool userPartEndsAtLastAt) {
  constexpr std::string_view kScheme = "https://";
  if (!dsn.starts_with(kScheme)) return std::nullopt;
  const std::string_view authority = dsn.substr(0, dsn.find('/', kScheme.size()));
  const std::size_t at = userPartEndsAtLastAt ? authority.rfind('@') : dsn.find('@', kScheme.size());
  if (at == std::string_view::npos || at < kScheme.size()) return std::nullopt;
  const std::size_t colon = dsn.substr(0, at).find(':', kScheme.size());
  if (colon == std::string_view::npos || colon + 1 == at) return std::nullopt;
  return Span{colon + 1, at};
}

// The same DSN with another secret: every character of it changed to a
// letter, except those that shape the URL (":", "@", "/"), so that the DSN
// still parses the same way.
std::string OtherSecret(std::string dsn, Span secret) {
  for (std::size_t i = secret.from; i < secret.to; ++i) {
    if (std::string_view(":@/").find(dsn[i]) == std::string_view::npos) dsn[i] = dsn[i] == 'x' ? 'y' : 'x';
  }
  return dsn;
}

}  // namespace
}  // namespace vanectl::fuzzing

// The first byte is the DSN's length, then the DSN, then the reported text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  if (size == 0) return 0;
  const std::string_view rest = AsText(data + 1, size - 1);
  const std::string dsn(rest.substr(0, data[0]));
  const std::string_view message = rest.substr(dsn.size());
  const std::vector<std::string> sent = Sent(dsn, message);
  Require(sent.size() <= 1, "one report sends at most one request");
  for (const bool lastAt : {false, true}) {
    if (const auto secret = Secret(dsn, lastAt)) {
      Require(Sent(OtherSecret(dsn, *secret), message) == sent, "the DSN's secret never shows in what is sent");
    }
  }
  return 0;
}
