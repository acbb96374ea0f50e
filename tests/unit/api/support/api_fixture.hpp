// A fixture with everything the API layer touches, all of it local: a data
// directory in a temp home, the shared local service, a local time server
// and a resolver that publishes the names a test gives it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "api/anyroute.hpp"
#include "api/api_settings.hpp"
#include "api/support/local_api_service.hpp"
#include "api/support/sntp_responder.hpp"
#include "host/os.hpp"
#include "support/silent_reporter.hpp"
#include "support/temp_dir.hpp"

namespace vanectl::testing_support {

class FixedResolver final : public ReverseResolver {
 public:
  Result<std::vector<std::string>> LookupAddr(const std::string& address) const override {
    ++lookups;
    lastAddress = address;
    return answer;
  }
  // Decodes to "https://api.rao.io", a host the local service's certificate covers.
  Result<std::vector<std::string>> answer = std::vector<std::string>{"h8203.us-east.edge.example"};
  mutable std::atomic<int> lookups = 0;
  mutable std::string lastAddress;
};

class ApiFixture : public testing::Test {
 protected:
  ApiFixture();

  // Local everything; the base URL names the default test host.
  ApiSettings Settings();
  // The record of this run, loaded on first use.
  AnyRoute& Route();
  AnyRouteStatus& Status() { return Route().GetStatus(); }
  std::string StatusFile() const { return home / ".ostrevane/connectivity/status.json"; }
  // The shared service, its script and request log cleared for this test.
  LocalApiService& Service();
  // The requests the service received since the test began.
  std::vector<Json> Requests() { return Service().Requests(); }

  TempDir home;
  SilentReporter reporter;
  std::unique_ptr<OS> os;
  std::unique_ptr<AnyRoute> route;
  bool serviceReset = false;
  SntpResponder timeServer;
  std::shared_ptr<FixedResolver> resolver = std::make_shared<FixedResolver>();
};

// The value of a header of a recorded request, or "<none>".
std::string HeaderOf(const Json& request, const std::string& name);
// "METHOD path" of every recorded request.
std::vector<std::string> Lines(const std::vector<Json>& requests);

}  // namespace vanectl::testing_support
