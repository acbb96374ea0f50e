#include "api/sentry_reporter.hpp"

#include <cstdio>
#include <ctime>
#include <random>

#include "common/constants.hpp"
#include "common/json.hpp"
#include "common/json_codec.hpp"

namespace vanectl {

namespace {

std::string NewEventId() {
  std::random_device entropy;
  std::string id;
  char word[9];
  for (int i = 0; i < 4; ++i) {
    (void)std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(entropy()));
    id += word;
  }
  return id;
}

std::string UtcTimestamp() {
  std::time_t now = std::time(nullptr);
  struct tm utc;
  (void)gmtime_r(&now, &utc);
  char text[32];
  (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

Result<ReportDestination> ParseDsn(std::string_view dsn) {
  constexpr std::string_view kScheme = "https://";
  if (!dsn.starts_with(kScheme)) return Fail("error report DSN is not an https URL");
  std::string_view rest = dsn.substr(kScheme.size());
  std::size_t at = rest.find('@');
  std::size_t slash = rest.rfind('/');
  if (at == std::string_view::npos || slash == std::string_view::npos || slash < at) {
    return Fail("error report DSN lacks a key, host or project");
  }
  std::string_view keys = rest.substr(0, at);
  std::string_view publicKey = keys.substr(0, keys.find(':'));
  std::string_view host = rest.substr(at + 1, slash - at - 1);
  std::string_view project = rest.substr(slash + 1);
  if (publicKey.empty() || host.empty() || project.empty()) {
    return Fail("error report DSN lacks a key, host or project");
  }
  // A URL reader ends the keys at the last "@" of the address: the text
  // between the two would be a part of the secret sent as the host.
  if (host.find('@') != std::string_view::npos) return Fail("error report DSN holds a second \"@\"");
  return ReportDestination{"https://" + std::string(host) + "/api/" + std::string(project) + "/envelope/",
                           std::string(publicKey)};
}

std::string BuildEnvelope(std::string_view eventId, std::string_view timestamp, std::string_view release,
                          std::string_view message) {
  Json header = {{"event_id", eventId}, {"sent_at", timestamp}};
  Json event = {{"event_id", eventId}, {"timestamp", timestamp}, {"platform", "native"},
                {"level", "error"},    {"release", release},     {"message", message}};
  std::string payload = DumpJson(event);
  Json item = {{"type", "event"}, {"length", payload.size()}};
  return DumpJson(header) + "\n" + DumpJson(item) + "\n" + payload + "\n";
}

SentryReporter::SentryReporter(HttpTransport& transport, ReportSettings settings)
    : transport_(transport), release_(std::move(settings.release)) {
  if (auto destination = ParseDsn(settings.dsn)) destination_ = std::move(*destination);
}

void SentryReporter::Send(std::string_view message) {
  if (!destination_) return;
  HttpRequest request{.method = HttpRequest::Method::Post,
                      .url = destination_->envelopeUrl,
                      .body = BuildEnvelope(NewEventId(), UtcTimestamp(), release_, message),
                      .contentType = "application/x-sentry-envelope",
                      .extraHeaders = {"X-Sentry-Auth: Sentry sentry_version=7, sentry_key=" + destination_->publicKey +
                                       ", sentry_client=vanectl/" + std::string(constants::kVersion)},
                      .timeout = constants::kReportTimeout};
  (void)transport_.Exchange(request, "");  // delivery failures are not the user's concern
}

}  // namespace vanectl
