#include "host/openvpn_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "host/child_process.hpp"
#include "host/management_channel.hpp"
#include "host/pid_file.hpp"
#include "host/process_identity.hpp"
#include "host/tunnel_device.hpp"

namespace vanectl {

Status CheckOpenVpnInstalled(const std::string& program) {
  struct stat st{};
  if (::stat(program.c_str(), &st) != 0 && errno == ENOENT) {
    return Fail("OpenVPN binary not found, please install the package", ErrorKind::OpenVpnMissing);
  }
  return {};
}

namespace {

// Only root may reach OpenVPN's management socket.
constexpr std::string_view kManagementClientUser = "root";

// OpenVPN reads a relative name in the configuration (a certificate shipped
// beside it) against its working directory, so it starts in the
// configuration's. A relative configuration path keeps ours, against which
// every path of the command line is read.
std::string WorkingDirectoryFor(const std::string& configFile) {
  const std::filesystem::path path(configFile);
  return path.is_absolute() ? path.parent_path().string() : std::string();
}

}  // namespace

OpenVpnProcess::OpenVpnProcess(OpenVpnFiles files, OpenVpnWaits waits) : files_(std::move(files)), waits_(waits) {}

// Our nine arguments, then the management interface: a Unix socket in our
// run directory that only root may use, and a hold until the run listens,
// so that it misses nothing OpenVPN says. A path too long for a socket
// leaves it out, and the run waits the fixed time instead.
std::vector<std::string> OpenVpnProcess::CommandLine(const std::string& configFile) const {
  std::vector<std::string> arguments{"--config",
                                     configFile,
                                     "--auth-user-pass",
                                     files_.credentialsFile,
                                     "--log-append",
                                     files_.logPath,
                                     std::string(constants::kOpenVpnStatusOption),
                                     files_.statusPath,
                                     std::string(constants::kOpenVpnStatusInterval)};
  if (ManagementChannel::FitsSocketAddress(files_.managementSocket)) {
    arguments.insert(arguments.end(), {"--management", files_.managementSocket, "unix", "--management-client-user",
                                       std::string(kManagementClientUser), "--management-hold"});
  }
  return arguments;
}

Result<StartedVpn> OpenVpnProcess::Start(const std::string& configFile) {
  // The run holds the lock and no OpenVPN of ours runs: a socket file left
  // here is a stale one.
  ::unlink(files_.managementSocket.c_str());
  auto child = StartGatedProcess(files_.program, CommandLine(configFile), WorkingDirectoryFor(configFile));
  // Whether OpenVPN runs is for the service to tell, as when it ends at once.
  if (!child) return StartedVpn(std::unexpect, child.error().Text());
  // Unreleased, the child never becomes OpenVPN.
  if (auto recorded = WritePidFile(files_.pidFile, child->Pid()); !recorded) return std::unexpected(recorded.error());
  if (auto released = child->Release(); !released) return StartedVpn(std::unexpect, released.error().Text());
  return VpnHandle{.pid = child->Pid()};
}

TunnelReport OpenVpnProcess::WaitForTunnel(const VpnHandle& vpn, TunnelObserver& observer) {
  TunnelReport report = vanectl::WaitForTunnel(vpn.pid, files_.managementSocket, waits_.tunnel, observer);
  RecordTunnelDevice(vpn);
  return report;
}

// Whatever the verdict, a device OpenVPN holds is one its up script may have
// given name servers. Without the record, a tunnel that works is no worse
// off: only its settings could not be found again after a kill.
void OpenVpnProcess::RecordTunnelDevice(const VpnHandle& vpn) const {
  if (auto device = TunnelDeviceOf(vpn.pid, files_.procRoot); device && IsDeviceName(*device)) {
    (void)ReplaceFile(files_.tunnelDeviceFile, *device, constants::kCreationDefaultMode, ReplacedMode::KeepExisting);
  }
}

TunnelReport OpenVpnProcess::ReadTunnelState(const VpnHandle& vpn) const {
  return vanectl::ReadTunnelState(vpn.pid, files_.managementSocket, waits_.stateQuery);
}

Status OpenVpnProcess::CheckAlive(pid_t pid) const {
  if (pid <= 0) return Fail("no process id is recorded");
  if (::kill(pid, 0) != 0) {
    if (errno == ESRCH) return Fail("process not running");
    return Fail("process running but query operation not permitted");
  }
  // A live stranger under a reused id is, for us, OpenVPN not running.
  if (!ProcessIdentity(files_.program, files_.statusPath, files_.procRoot).IsOurOpenVpn(pid)) {
    return Fail("process not running");
  }
  return {};
}

Result<VpnHandle> OpenVpnProcess::FindRunning() const {
  auto pid = ReadPidFile(files_.pidFile);
  if (!pid) return std::unexpected(pid.error());
  if (auto alive = CheckAlive(*pid); !alive) return std::unexpected(alive.error());
  return VpnHandle{.pid = *pid};
}

// Every signal goes only to a process that CheckAlive has just confirmed
// to be our OpenVPN; the SIGTERM and the status file deletion are clean-up
// steps whose failures do not matter. The stop ends once OpenVPN has.
Status OpenVpnProcess::Stop() {
  auto pid = ReadPidFile(files_.pidFile);
  if (!pid) return std::unexpected(pid.error());
  bool running = CheckAlive(*pid).has_value();
  if (running) {
    ::kill(*pid, SIGTERM);
    running = !WaitUntil([&] { return !CheckAlive(*pid); }, waits_.kill, waits_.stopLook);
  }
  ::unlink(files_.statusPath.c_str());
  if (running) ::kill(*pid, SIGKILL);
  return {};
}

// A device that carries a tunnel now is another tunnel's, whose record it
// may be; only one that none runs on has settings that serve nothing. A
// failed removal is said once: the record of the device goes all the same,
// so that no later run repeats it, and the message names the fix.
std::optional<LeftDnsSettings> OpenVpnProcess::RemoveLeftDnsSettings() {
  auto device = ReadFirstLine(files_.tunnelDeviceFile);
  if (!device || FindRunning()) return std::nullopt;
  std::optional<LeftDnsSettings> left;
  if (IsDeviceName(*device) && !DeviceCarriesTunnel(*device) && HoldsTunnelRecord(files_.resolvconf, *device)) {
    left = LeftDnsSettings{.device = *device, .removed = RemoveTunnelRecord(files_.resolvconf, *device)};
  }
  ::unlink(files_.tunnelDeviceFile.c_str());
  return left;
}

Result<TrafficCounts> OpenVpnProcess::ReadTrafficCounts() const {
  const std::string& path = files_.statusPath;
  if (!PathMayExist(path)) return Fail("Detailed statistics unavailable - missing status file");
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return ReadStatusFileCounts(fd->get(), path);
}

Result<std::string> OpenVpnProcess::TunnelDevice(const VpnHandle& vpn) const {
  return TunnelDeviceOf(vpn.pid, files_.procRoot);
}

}  // namespace vanectl
