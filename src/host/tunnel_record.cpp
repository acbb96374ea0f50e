#include "host/tunnel_record.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_io.hpp"
#include "common/paths.hpp"
#include "host/child_process.hpp"

namespace vanectl {

namespace {

// update-resolv-conf's suffix, which tells its records from those of the
// machine's own network.
constexpr std::string_view kTunnelRecordSuffix = ".openvpn";

}  // namespace

std::string TunnelRecordName(const std::string& device) { return device + std::string(kTunnelRecordSuffix); }

bool HoldsTunnelRecord(const ResolvconfFiles& files, const std::string& device) {
  const std::string name = TunnelRecordName(device);
  return std::ranges::any_of(files.recordDirectories, [&name](const std::string& directory) {
    return PathMayExist(JoinPath({directory, name}));
  });
}

Status RemoveTunnelRecord(const ResolvconfFiles& files, const std::string& device) {
  if (::access(files.program.c_str(), X_OK) != 0) return std::unexpected(SystemError(files.program, errno));
  auto child = StartProcess(files.program, {"-d", TunnelRecordName(device)});
  if (!child) return std::unexpected(child.error());
  const int status = WaitForExit(*child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(files.program + " -d " + TunnelRecordName(device) + " failed");
  }
  return {};
}

}  // namespace vanectl
