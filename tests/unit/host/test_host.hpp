// A host manager whose home, OpenVPN program, status file and log all live
// in one temporary directory, with zero waits (unless a test needs the
// stop's wait) and its output in a file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/os.hpp"
#include "support/files.hpp"
#include "support/silent_reporter.hpp"
#include "support/temp_dir.hpp"

namespace vanectl::testing_support {

class TestHost {
 public:
  explicit TestHost(const std::string& openVPNScript = "#!/bin/sh\n",
                    std::chrono::milliseconds killWait = std::chrono::milliseconds(0)) {
    WriteFile(OpenVPNExec(), openVPNScript);
    ::chmod(OpenVPNExec().c_str(), 0755);
    output_ = ::open(Output().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    HostSettings settings;
    settings.lookupUser = [home = dir.path()]() -> Result<UserRecord> { return UserRecord{0, home}; };
    settings.openVPNExec = OpenVPNExec();
    settings.statusPath = StatusPath();
    settings.logPath = dir / "openvpn.log";
    settings.launchWait = std::chrono::milliseconds(0);
    settings.killWait = killWait;
    settings.stdoutFd = output_;
    os = std::move(*OS::BuildOSManager({"vanectl"}, reporter, std::move(settings)));
  }
  ~TestHost() { ::close(output_); }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  std::string OpenVPNExec() const { return dir / "openvpn"; }
  std::string StatusPath() const { return dir / "openvpn.status"; }
  std::string Output() const { return dir / "stdout"; }
  std::string Config(const std::string& name) const { return os->GetConfigPath() + "/" + name; }

  TempDir dir;
  SilentReporter reporter;
  std::unique_ptr<OS> os;

 private:
  int output_ = -1;
};

}  // namespace vanectl::testing_support
