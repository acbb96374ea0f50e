// In-memory stand-ins for the effects the front end and the API client
// reach through interfaces: the time probe, the resolver, the OpenVPN
// process, the machine's resolver and network setup, the lock runs take
// turns by and the error-report client.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error_reporter.hpp"
#include "api/reverse_resolver.hpp"
#include "api/time_probe.hpp"
#include "host/network_setup.hpp"
#include "host/resolver_setup.hpp"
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
// "lock", "unlock", "check", "start", "wait", "stop", "mend".
using Journal = std::vector<std::string>;

// OpenVPN as the front end sees it: started, alive or not, its tunnel's
// verdict, stopped.
class FakeVpnProcess final : public VpnProcess {
 public:
  static constexpr pid_t kStartedPid = 4242;

  Result<StartedVpn> Start(const std::string& configFile) override {
    Note("start");
    started.push_back(configFile);
    if (!programRuns) return StartedVpn(std::unexpect, "start /usr/sbin/openvpn: No such file or directory");
    if (!recordResult) return std::unexpected(recordResult.error());  // stopped again, as the real one does
    pidRecorded = true;
    running = true;
    return VpnHandle{.pid = kStartedPid};
  }
  TunnelReport WaitForTunnel(const VpnHandle& vpn, TunnelObserver& observer) override {
    Note("wait");
    waitedFor.push_back(vpn);
    for (TunnelPhase phase : phases) observer.OnPhase(phase);
    return tunnel;
  }
  Result<VpnHandle> FindRunning() const override {
    Note("check");
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    if (!running) return Fail("process not running");
    return VpnHandle{.pid = kStartedPid};
  }
  TunnelReport ReadTunnelState(const VpnHandle& /*vpn*/) const override { return state; }
  Result<std::string> ConfigurationFile(const VpnHandle& /*vpn*/) const override { return configurationFile; }
  Result<std::string> ReadConfiguration(const VpnHandle& /*vpn*/) const override { return configuration; }
  Status Stop(std::chrono::seconds exitNotification) override {
    Note("stop");
    stoppedAfter.push_back(exitNotification);
    if (!pidRecorded) return Fail("open vanectl.pid: No such file or directory");
    ++stops;
    running = false;
    return {};
  }
  std::optional<LeftDnsSettings> RemoveLeftDnsSettings() override {
    Note("mend");
    return std::exchange(leftDns, std::nullopt);
  }
  Result<TrafficCounts> ReadTrafficCounts(const std::optional<VpnHandle>& vpn) const override {
    return vpn && liveCounts ? *liveCounts : counts;
  }
  Result<std::string> TunnelDevice(const VpnHandle& /*vpn*/) const override {
    Note("device");
    return device;
  }

  bool programRuns = true;
  Status recordResult;       // the pid file written, by default
  bool pidRecorded = false;  // as after an earlier start
  bool running = false;
  // What the wait reports, after telling the observer these steps.
  TunnelReport tunnel{.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""};
  std::vector<TunnelPhase> phases;
  // Where a running OpenVPN says its tunnel stands.
  TunnelReport state{.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""};
  Result<TrafficCounts> counts = Fail("Detailed statistics unavailable - missing status file");
  // What the running OpenVPN's management interface answers; none: it does
  // not answer, and the status file's counts serve.
  std::optional<Result<TrafficCounts>> liveCounts;
  std::vector<std::string> started;
  std::vector<VpnHandle> waitedFor;
  int stops = 0;
  std::string configuration = "client\nproto udp\n";  // what the running OpenVPN was started with
  std::string configurationFile;
  std::vector<std::chrono::seconds> stoppedAfter;  // each stop's time for the exit notifications
  Result<std::string> device = std::string("tun0");
  // What an ended OpenVPN left in the resolver, found by the next look.
  std::optional<LeftDnsSettings> leftDns;
  Journal* journal = nullptr;

 private:
  void Note(const char* call) const {
    if (journal != nullptr) journal->emplace_back(call);
  }
};

// A machine's resolver setup as plain values: the paths that exist,
// /etc/resolv.conf, and what resolvconf and systemd-resolved hold by device.
class FakeResolverSetup final : public ResolverSetup {
 public:
  bool MayExist(const std::string& path) const override { return present.contains(path); }
  ResolvConf ReadResolvConf() const override { return resolvConf; }
  std::vector<std::string> ResolvconfServers(const std::string& device) const override {
    auto found = resolvconfServers.find(device);
    return found == resolvconfServers.end() ? std::vector<std::string>{} : found->second;
  }
  Result<ResolvedLink> ReadResolvedLink(const std::string& device) const override {
    auto found = resolvedLinks.find(device);
    if (found == resolvedLinks.end()) return Fail("systemd-resolved knows no link " + device);
    return found->second;
  }

  std::set<std::string> present;
  ResolvConf resolvConf{.target = "/etc/resolv.conf", .text = "nameserver 192.0.2.1\n"};
  std::map<std::string, std::vector<std::string>> resolvconfServers;
  std::map<std::string, ResolvedLink> resolvedLinks;
};

// A machine's routes and IPv6 settings as plain values: the route the
// kernel gives for each address asked, and the devices with IPv6 off. By
// default a machine without IPv6: no route to an IPv6 address.
class FakeNetworkSetup final : public NetworkSetup {
 public:
  Result<Route> RouteTo(const std::string& address) const override {
    auto found = routes.find(address);
    if (found == routes.end()) return Fail("look up the route to " + address + ": Network is unreachable");
    return found->second;
  }
  bool Ipv6Disabled(const std::string& device) const override { return ipv6Off.contains(device); }

  std::map<std::string, Route> routes;
  std::set<std::string> ipv6Off;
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
