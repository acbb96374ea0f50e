// In-memory stand-ins for the effects the front end and the API client
// reach through interfaces: the time probe, the resolver, the OpenVPN
// process, the lock runs take turns by and the error-report client.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error_reporter.hpp"
#include "api/reverse_resolver.hpp"
#include "api/time_probe.hpp"
#include "host/run_lock.hpp"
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

// What the stand-ins for OpenVPN and the lock were asked, in order:
// "lock", "unlock", "check", "start", "stop".
using Journal = std::vector<std::string>;

// OpenVPN as the front end sees it: started, alive or not, stopped.
class FakeVpnProcess final : public VpnProcess {
 public:
  Result<StartOutcome> Start(const std::string& configFile) override {
    Note("start");
    started.push_back(configFile);
    if (!programRuns) return StartOutcome::NotStarted;
    if (!recordResult) return std::unexpected(recordResult.error());  // stopped again, as the real one does
    pidRecorded = true;
    running = true;
    return StartOutcome::Started;
  }
  void WaitForTunnel() override { ++tunnelWaits; }
  Status CheckRunning() const override {
    Note("check");
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    if (!running) return Fail("process not running");
    return {};
  }
  Status Stop() override {
    Note("stop");
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    ++stops;
    running = false;
    return {};
  }
  Result<TrafficCounts> ReadTrafficCounts() const override { return counts; }

  bool programRuns = true;
  Status recordResult;       // the pid file written, by default
  bool pidRecorded = false;  // as after an earlier start
  bool running = false;
  Result<TrafficCounts> counts = Fail("Detailed statistics unavailable - missing status file");
  std::vector<std::string> started;
  int tunnelWaits = 0;
  int stops = 0;
  Journal* journal = nullptr;

 private:
  void Note(const char* call) const {
    if (journal != nullptr) journal->emplace_back(call);
  }
};

// The lock between runs. `otherRun` is what another run does just before
// this one gets its turn.
class FakeRunLock final : public RunLock {
 public:
  Status Acquire() override {
    if (!answer) return answer;
    if (otherRun) otherRun();
    if (journal != nullptr) journal->emplace_back("lock");
    return {};
  }
  void Release() override {
    if (journal != nullptr) journal->emplace_back("unlock");
  }

  Status answer;  // taken, by default
  std::function<void()> otherRun;
  Journal* journal = nullptr;
};

}  // namespace vanectl::testing_support
