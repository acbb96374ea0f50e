// The real OpenVPN process: started with our fixed command line, recorded in
// the pid file, probed and stopped by signals, read through its status file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "common/constants.hpp"
#include "host/vpn_process.hpp"

namespace vanectl {

struct OpenVpnFiles {
  std::string credentialsFile;  // read by --auth-user-pass
  std::string pidFile;          // ours: the process id
  std::string program{constants::kOpenVpnExec};
  std::string statusPath{constants::kOpenVpnStatusPath};
  std::string logPath{constants::kOpenVpnLogPath};
  std::string procRoot{constants::kProcRoot};
};

struct OpenVpnWaits {
  std::chrono::milliseconds launch = constants::kLaunchWait;
  std::chrono::milliseconds kill = constants::kKillWait;
};

// 888 when the program is missing; any other outcome of the test, a refused
// permission included, counts as installed.
Status CheckOpenVpnInstalled(const std::string& program = std::string(constants::kOpenVpnExec));

class OpenVpnProcess final : public VpnProcess {
 public:
  explicit OpenVpnProcess(OpenVpnFiles files, OpenVpnWaits waits = {});

  Result<StartOutcome> Start(const std::string& configFile) override;
  void WaitForTunnel() override;
  Status CheckRunning() const override;
  Status Stop() override;
  Result<TrafficCounts> ReadTrafficCounts() const override;
  Result<std::string> TunnelDevice() const override;

 private:
  Status CheckAlive(pid_t pid) const;

  OpenVpnFiles files_;
  OpenVpnWaits waits_;
};

}  // namespace vanectl
