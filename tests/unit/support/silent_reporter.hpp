// An error-report client that sends nothing, for tests that do not look at
// reports.
#pragma once

#include "host/error_reporter.hpp"

namespace vanectl::testing_support {

class SilentReporter final : public ErrorReporter {
 public:
  void Configure(const ReportSettings&) override {}
  void Send(std::string_view) override {}
};

}  // namespace vanectl::testing_support
