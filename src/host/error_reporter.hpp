// The client that sends error reports to the collection server.
#pragma once

#include <string>
#include <string_view>

#include "common/constants.hpp"

namespace vanectl {

struct ReportSettings {
  std::string release{constants::kReleaseTag};
  std::string dsn{constants::kReportDsn};
};

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // Enables sending with these settings; until then Send does nothing.
  virtual void Configure(const ReportSettings& settings) = 0;
  // Sends one event whose message is `message` and waits until the client
  // has finished with it. Prints nothing; a failed delivery is not reported.
  virtual void Send(std::string_view message) = 0;
};

}  // namespace vanectl
