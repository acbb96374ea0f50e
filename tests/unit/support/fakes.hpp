// In-memory stand-ins for the effects the front end and the API client
// reach through interfaces: the time probe, the resolver, the OpenVPN
// process and the error-report client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/error_reporter.hpp"
#include "api/reverse_resolver.hpp"
#include "api/time_probe.hpp"
#include "host/vpn_process.hpp"

namespace vanectl::testing_support {

class FakeTimeProbe final : public TimeProbe {
 public:
  Status Query() override {
    ++queries;
    return answer;
  }
  Status answer;  // answered by default
  int queries = 0;
};

class FixedResolver final : public ReverseResolver {
 public:
  Result<std::vector<std::string>> LookUpNames(const std::string& address) const override {
    ++lookups;
    lastAddress = address;
    return answer;
  }
  // Decodes to "https://api.rao.io".
  Result<std::vector<std::string>> answer = std::vector<std::string>{"h8203.us-east.edge.example"};
  mutable int lookups = 0;
  mutable std::string lastAddress;
};

class RecordingReporter final : public ErrorReporter {
 public:
  void Send(std::string_view message) override { reports.emplace_back(message); }
  std::vector<std::string> reports;
};

// OpenVPN as the front end sees it: started, alive or not, stopped.
class FakeVpnProcess final : public VpnProcess {
 public:
  Status Start(const std::string& configFile) override {
    started.push_back(configFile);
    if (!startResult) return startResult;
    pidRecorded = true;
    running = true;
    return {};
  }
  void WaitForTunnel() override { ++tunnelWaits; }
  Status CheckRunning() const override {
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    if (!running) return Fail("process not running");
    return {};
  }
  Status Stop() override {
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    ++stops;
    running = false;
    return {};
  }
  Result<TrafficCounts> ReadTrafficCounts() const override { return counts; }

  Status startResult;        // started by default
  bool pidRecorded = false;  // as after an earlier start
  bool running = false;
  Result<TrafficCounts> counts = Fail("Detailed statistics unavailable - missing status file");
  std::vector<std::string> started;
  int tunnelWaits = 0;
  int stops = 0;
};

}  // namespace vanectl::testing_support
