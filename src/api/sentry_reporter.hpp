// Sends error reports as Sentry envelopes over the same HTTPS transport as
// the service requests; libcurl is set up only when a report is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/error_reporter.hpp"
#include "api/http_transport.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

struct ReportSettings {
  std::string release{constants::kReleaseTag};
  std::string dsn{constants::kReportDsn};
};

// The parts of a DSN "https://PUBLIC:SECRET@HOST/PROJECT" that a client
// needs. The secret key is deliberately not kept: the envelope endpoint
// authenticates with the public key alone.
struct ReportDestination {
  std::string envelopeUrl;  // https://HOST/api/PROJECT/envelope/
  std::string publicKey;
};

// The keys end at the first "@", the project begins after the last "/"; a
// second "@" between them is an error.
Result<ReportDestination> ParseDsn(std::string_view dsn);

// The envelope body for one event with `message` as its text.
std::string BuildEnvelope(std::string_view eventId, std::string_view timestamp, std::string_view release,
                          std::string_view message);

class SentryReporter final : public ErrorReporter {
 public:
  // A DSN that cannot be parsed sends nothing.
  explicit SentryReporter(HttpTransport& transport, ReportSettings settings = {});

  void Send(std::string_view message) override;

 private:
  HttpTransport& transport_;
  std::string release_;
  std::optional<ReportDestination> destination_;
};

}  // namespace vanectl
