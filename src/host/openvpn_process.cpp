#include "host/openvpn_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// glibc 2.36 declares its wrappers of these in <sys/pidfd.h> without C
// linkage, so C++ cannot link them: they are called as the system calls.
int OpenProcess(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }
void SignalProcess(int process, int signal) {
  ::syscall(SYS_pidfd_send_signal, process, signal, static_cast<siginfo_t*>(nullptr), 0U);
}

// A process descriptor turns readable once its process has ended; one that
// cannot be asked counts as ended, so that nothing is signalled on a guess.
bool HasEnded(int process) {
  pollfd look{.fd = process, .events = POLLIN, .revents = 0};
  return ::poll(&look, 1, 0) != 0;
}

// The management command whose answer is the status file's text, counted
// this moment.
constexpr std::string_view kStatusCommand = "status\n";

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
  std::vector<std::string> arguments{std::string(constants::kOpenVpnConfigOption),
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

// Checked while the descriptor holds the process, so that the signals sent
// through it reach the process that was checked: should it end meanwhile
// and another take its id, the descriptor shows it ended.
Result<UniqueFd> OpenVpnProcess::OpenOurs(const PidRecord& record) const {
  if (record.pid <= 0) return Fail("no process id is recorded");
  UniqueFd process(OpenProcess(record.pid));
  if (!process.valid()) {
    if (errno == ESRCH) return Fail("process not running");
    return Fail("process running but query operation not permitted");
  }
  // A live stranger under a reused id is, for us, OpenVPN not running.
  const ProcessIdentity identity(files_.program, files_.statusPath, files_.procRoot);
  if (!identity.IsOurOpenVpn(record.pid, record.writtenAt) || HasEnded(process.get())) {
    return Fail("process not running");
  }
  return process;
}

Result<VpnHandle> OpenVpnProcess::FindRunning() const {
  auto record = ReadPidRecord(files_.pidFile);
  if (!record) return std::unexpected(record.error());
  if (auto ours = OpenOurs(*record); !ours) return std::unexpected(ours.error());
  return VpnHandle{.pid = record->pid};
}

Result<std::string> OpenVpnProcess::ConfigurationFile(const VpnHandle& vpn) const {
  auto file = ProcessIdentity(files_.program, files_.statusPath, files_.procRoot).ConfigurationFile(vpn.pid);
  if (!file) return Fail("process " + std::to_string(vpn.pid) + " names no configuration");
  return std::move(*file);
}

Result<std::string> OpenVpnProcess::ReadConfiguration(const VpnHandle& vpn) const {
  auto file = ConfigurationFile(vpn);
  if (!file) return std::unexpected(file.error());
  return ReadWholeFile(*file);
}

// Long enough for the exit notifications and the down script after them;
// never shorter than the plain wait, nor longer than the ceiling.
std::chrono::milliseconds OpenVpnProcess::StopWait(std::chrono::seconds exitNotification) const {
  if (exitNotification <= std::chrono::seconds::zero()) return waits_.kill;
  const std::chrono::milliseconds wanted = exitNotification + constants::kExitNotificationMargin;
  return std::max(waits_.kill, std::min<std::chrono::milliseconds>(wanted, constants::kStopWaitCeiling));
}

// Every signal goes only to a process that OpenOurs has just confirmed to
// be our OpenVPN, through its descriptor; the SIGTERM and the status file
// deletion are clean-up steps whose failures do not matter. The stop ends
// once OpenVPN has; a killed one is given a moment to be gone with its
// tunnel's device, whose DNS settings are then found left.
Status OpenVpnProcess::Stop(std::chrono::seconds exitNotification) {
  auto record = ReadPidRecord(files_.pidFile);
  if (!record) return std::unexpected(record.error());
  auto ours = OpenOurs(*record);
  bool running = ours.has_value();
  const auto ended = [&] { return HasEnded(ours->get()); };
  if (running) {
    SignalProcess(ours->get(), SIGTERM);
    running = !WaitUntil(ended, StopWait(exitNotification), waits_.stopLook);
  }
  ::unlink(files_.statusPath.c_str());
  if (running) {
    SignalProcess(ours->get(), SIGKILL);
    WaitUntil(ended, waits_.killed, waits_.stopLook);
  }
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

Result<TrafficCounts> OpenVpnProcess::ReadTrafficCounts(const std::optional<VpnHandle>& vpn) const {
  if (vpn) {
    if (auto answer = AskOpenVpn(files_.managementSocket, vpn->pid, kStatusCommand, waits_.stateQuery)) {
      if (auto live = ReadStatusAnswerCounts(*answer)) return live;
    }
  }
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
