// Process ids are reused once a process has ended, so a recorded id alone
// does not tell that OpenVPN still runs under it. A process counts as the
// OpenVPN this system started only when it is root's, alive (a zombie has
// ended), started by the time its id was recorded (one started later only
// reuses the id), and its command line holds the OpenVPN program path and
// "--status" followed by our status file path. Any local user can copy a
// command line, but not the rest; any other process is a stranger and must
// never be signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.hpp"

namespace vanectl {

// When this machine booted, by the wall clock: process start times count
// from it.
std::chrono::system_clock::time_point BootTime();

class ProcessIdentity {
 public:
  ProcessIdentity(std::string program, std::string statusPath, std::string procRoot = std::string(constants::kProcRoot),
                  std::chrono::system_clock::time_point bootTime = BootTime());

  // Reads the process's files under the proc root; one that cannot be read
  // (the process is gone) is no match.
  bool IsOurOpenVpn(pid_t pid, std::chrono::system_clock::time_point recordedAt) const;

  // `cmdline` as /proc/<pid>/cmdline holds it: arguments ended by NUL bytes.
  // The program may stand after an interpreter (a script's "#!" line).
  bool MatchesCommandLine(std::string_view cmdline) const;

  // The configuration file the process was started with, as its command
  // line names it, a relative one below its working directory.
  std::optional<std::string> ConfigurationFile(pid_t pid) const;

 private:
  std::string ProcFile(pid_t pid, std::string_view name) const;
  bool IsRootsAndAlive(pid_t pid) const;
  bool StartedBy(pid_t pid, std::chrono::system_clock::time_point recordedAt) const;

  std::string program_;
  std::string statusPath_;
  std::string procRoot_;
  std::chrono::system_clock::time_point bootTime_;
};

}  // namespace vanectl
