// The OpenVPN process behind an interface: the front end starts, probes and
// stops it, waits for its tunnel and reads its counters, and its tests do
// the same with a fake.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "host/traffic_statistics.hpp"
#include "host/tunnel_report.hpp"
#include "host/tunnel_wait.hpp"

namespace vanectl {

// An OpenVPN of ours: the one a start left running, or the recorded one
// found alive. Handed on, so that nobody reads the pid file again for it.
struct VpnHandle {
  pid_t pid = 0;
  bool operator==(const VpnHandle&) const = default;
};

// What a start left: the OpenVPN that runs, or why the program could not be
// run (nothing is recorded then, unless the program failed only at its exec,
// which comes after the recording).
using StartedVpn = std::expected<VpnHandle, std::string>;

// The DNS settings an ended OpenVPN left behind: the device of its tunnel,
// and whether they are gone now (else why not).
struct LeftDnsSettings {
  std::string device;
  Status removed;
};

class VpnProcess {
 public:
  virtual ~VpnProcess() = default;

  // Starts OpenVPN in the background for the configuration file and records
  // its process id. It is never waited for and outlives the run. The child
  // becomes OpenVPN only once its id is recorded, so that a later run can
  // always find it: an error when the id could not be recorded, and then no
  // OpenVPN ever ran; should this run die first, none ever runs either.
  virtual Result<StartedVpn> Start(const std::string& configFile) = 0;
  // Waits for the verdict of the OpenVPN this run started on its tunnel, and
  // records its tunnel's device once it has one.
  virtual TunnelReport WaitForTunnel(const VpnHandle& vpn, TunnelObserver& observer) = 0;
  // The recorded process, when it is our OpenVPN and alive.
  virtual Result<VpnHandle> FindRunning() const = 0;
  // Where a running OpenVPN's tunnel stands, asked briefly.
  virtual TunnelReport ReadTunnelState(const VpnHandle& vpn) const = 0;
  // The configuration file the running OpenVPN was started with.
  virtual Result<std::string> ConfigurationFile(const VpnHandle& vpn) const = 0;
  // That configuration, as its file holds it now.
  virtual Result<std::string> ReadConfiguration(const VpnHandle& vpn) const = 0;
  // Stops the recorded process, if it is ours and alive, and deletes the
  // status file: SIGTERM, then SIGKILL should it still run once its exit
  // notifications (`exitNotification`) have had their time. Fails only when
  // there is no pid file to read.
  virtual Status Stop(std::chrono::seconds exitNotification) = 0;
  // When the recorded OpenVPN has ended without its down script having
  // removed its tunnel's DNS settings, and no tunnel runs on that device
  // now, removes them as the script would have: what it found, or nothing.
  // The record of the device goes with them.
  virtual std::optional<LeftDnsSettings> RemoveLeftDnsSettings() = 0;
  // The bytes received and sent through the tunnel so far: the live counts
  // of `vpn` while its management interface answers, else those of the
  // status file, which OpenVPN rewrites once a second.
  virtual Result<TrafficCounts> ReadTrafficCounts(const std::optional<VpnHandle>& vpn) const = 0;
  // The network device of the tunnel ("tun0").
  virtual Result<std::string> TunnelDevice(const VpnHandle& vpn) const = 0;
};

}  // namespace vanectl
