// Process ids are reused once a process has ended, so a recorded id alone
// does not tell that OpenVPN still runs under it. A process counts as the
// OpenVPN this system started only when its command line holds the OpenVPN
// program path and "--status" followed by our status file path; any other
// process is a stranger and must never be signalled.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/constants.hpp"

namespace vanectl {

class ProcessIdentity {
 public:
  ProcessIdentity(std::string program, std::string statusPath,
                  std::string procRoot = std::string(constants::kProcRoot));

  // Reads the process's command line; an unreadable one (the process is
  // gone, or a zombie with an empty one) is no match.
  bool IsOurOpenVpn(pid_t pid) const;

  // `cmdline` as /proc/<pid>/cmdline holds it: arguments ended by NUL bytes.
  // The program may stand after an interpreter (a script's "#!" line).
  bool MatchesCommandLine(std::string_view cmdline) const;

 private:
  std::string program_;
  std::string statusPath_;
  std::string procRoot_;
};

}  // namespace vanectl
