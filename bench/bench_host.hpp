// A host manager for benchmarks: home, status file and configuration
// directory in a private temporary directory, removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/os.hpp"

namespace vanectl::bench {

class QuietReporter : public ErrorReporter {
 public:
  void Configure(const ReportSettings&) override {}
  void Send(std::string_view) override {}
};

class BenchHost {
 public:
  BenchHost() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vanectl-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    HostSettings settings;
    settings.lookupUser = [home = dir_]() -> Result<UserRecord> { return UserRecord{0, home}; };
    settings.openVPNExec = "/bin/sh";  // present; never started here
    settings.statusPath = Path("openvpn.status");
    os = std::move(*OS::BuildOSManager({"vanectl"}, reporter_, std::move(settings)));
  }
  ~BenchHost() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::unique_ptr<OS> os;

 private:
  std::string dir_;
  QuietReporter reporter_;
};

// The process's peak resident set so far, in KiB.
inline double PeakRssKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

}  // namespace vanectl::bench
