// Starting, probing and stopping the OpenVPN process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/os.hpp"
#include "host/pid_file.hpp"
#include "host/process_identity.hpp"

extern char** environ;

namespace vanectl {

namespace c = constants;

namespace {

// posix_spawn's file actions and attributes, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Starts `program` detached from our streams: the null device on 0, 1 and 2,
// our environment, working directory and process group, and an empty signal
// mask whatever ours is. Nobody ever waits for it.
Result<pid_t> SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  const std::string nullDevice(c::kNullDevice);
  posix_spawn_file_actions_addopen(&setup.actions, 0, nullDevice.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, nullDevice.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int rc = ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(SystemError("start " + program, rc));
  return child;
}

}  // namespace

Status OS::LaunchOpenVPNConnection(const std::string& configFile) {
  const std::vector<std::string> arguments{
      "--config", configFile, "--auth-user-pass", credentialsFile, "--log-append", GetLogPath(),
      "--status", GetStatusPath(), std::string(c::kOpenVPNStatusInterval)};
  auto child = SpawnDetached(openVPNExec, arguments);
  if (!child) return std::unexpected(child.error());
  if (auto saved = savePid(*child); !saved) return saved;
  console_.PrintLine("Checking for connection status...");
  std::this_thread::sleep_for(settings_.launchWait);
  return {};
}

Status OS::savePid(pid_t pid) const { return WritePidFile(pidFile, pid); }

Status OS::getProcessRunningStatus(pid_t pid) const {
  if (pid <= 0) return Fail("process running but query operation not permitted");
  if (::kill(pid, 0) != 0) {
    if (errno == ESRCH) return Fail("process not running");
    return Fail("process running but query operation not permitted");
  }
  // A live stranger under a reused id is, for us, OpenVPN not running.
  if (!ProcessIdentity(openVPNExec, GetStatusPath()).IsOurOpenVPN(pid)) return Fail("process not running");
  return {};
}

Status OS::PidHealthCheck() const {
  auto pid = ReadPidFile(pidFile);
  if (!pid) return std::unexpected(pid.error());
  return getProcessRunningStatus(*pid);
}

// Every signal goes only to a process that getProcessRunningStatus has just
// confirmed to be our OpenVPN; the SIGTERM and the status file deletion are
// clean-up steps whose failures do not matter.
Status OS::KillProc() const {
  auto pid = ReadPidFile(pidFile);
  if (!pid) return std::unexpected(pid.error());
  if (getProcessRunningStatus(*pid)) ::kill(*pid, SIGTERM);
  std::this_thread::sleep_for(settings_.killWait);
  const bool stillRunning = getProcessRunningStatus(*pid).has_value();
  ::unlink(GetStatusPath().c_str());
  if (stillRunning) ::kill(*pid, SIGKILL);
  return {};
}

}  // namespace vanectl
