// The real OpenVPN process: started with our fixed command line, recorded in
// the pid file, probed and stopped by signals, read through its status file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "common/unique_fd.hpp"
#include "host/pid_file.hpp"
#include "host/tunnel_record.hpp"
#include "host/tunnel_wait.hpp"
#include "host/vpn_process.hpp"

namespace vanectl {

struct OpenVpnFiles {
  std::string credentialsFile;   // read by --auth-user-pass
  std::string pidFile;           // ours: the process id
  std::string managementSocket;  // where OpenVPN tells us its state
  std::string tunnelDeviceFile;  // ours: its tunnel's device, once up
  std::string program{constants::kOpenVpnExec};
  std::string statusPath{constants::kOpenVpnStatusPath};
  std::string logPath{constants::kOpenVpnLogPath};
  std::string procRoot{constants::kProcRoot};
  ResolvconfFiles resolvconf{};
};

struct OpenVpnWaits {
  TunnelWaits tunnel;
  // For a stopped OpenVPN to end before it is killed, looked at this often.
  std::chrono::milliseconds kill = constants::kKillWait;
  std::chrono::milliseconds stopLook = constants::kStopLookInterval;
  // For a killed OpenVPN to be gone.
  std::chrono::milliseconds killed = constants::kKilledEndWait;
  // For a running OpenVPN to say where its tunnel stands.
  std::chrono::milliseconds stateQuery = constants::kStateQueryTimeout;
};

// 888 when the program is missing; any other outcome of the test, a refused
// permission included, counts as installed.
Status CheckOpenVpnInstalled(const std::string& program = std::string(constants::kOpenVpnExec));

class OpenVpnProcess final : public VpnProcess {
 public:
  explicit OpenVpnProcess(OpenVpnFiles files, OpenVpnWaits waits = {});

  Result<StartedVpn> Start(const std::string& configFile) override;
  TunnelReport WaitForTunnel(const VpnHandle& vpn, TunnelObserver& observer) override;
  Result<VpnHandle> FindRunning() const override;
  TunnelReport ReadTunnelState(const VpnHandle& vpn) const override;
  Result<std::string> ConfigurationFile(const VpnHandle& vpn) const override;
  Result<std::string> ReadConfiguration(const VpnHandle& vpn) const override;
  Status Stop(std::chrono::seconds exitNotification) override;
  std::optional<LeftDnsSettings> RemoveLeftDnsSettings() override;
  Result<TrafficCounts> ReadTrafficCounts(const std::optional<VpnHandle>& vpn) const override;
  Result<std::string> TunnelDevice(const VpnHandle& vpn) const override;

 private:
  std::vector<std::string> CommandLine(const std::string& configFile) const;
  Result<UniqueFd> OpenOurs(const PidRecord& record) const;
  std::chrono::milliseconds StopWait(std::chrono::seconds exitNotification) const;
  void RecordTunnelDevice(const VpnHandle& vpn) const;

  OpenVpnFiles files_;
  OpenVpnWaits waits_;
};

}  // namespace vanectl
