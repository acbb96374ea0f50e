// What the host manager touches, with the production values as defaults.
// Tests point these at temporary files, fake programs and zero waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

struct UserRecord {
  uid_t uid = 0;
  std::string home;
};

// The user database entry of the process's real user id.
Result<UserRecord> LookupRealUser();

struct HostSettings {
  std::function<Result<UserRecord>()> lookupUser = LookupRealUser;
  std::string openVPNExec{constants::kOpenVPNExec};
  std::string statusPath{constants::kOpenVPNStatusPath};
  std::string logPath{constants::kOpenVPNLogPath};
  std::chrono::milliseconds launchWait = constants::kLaunchWait;
  std::chrono::milliseconds killWait = constants::kKillWait;
  std::string clearCommand{constants::kClearCommand};
  int stdinFd = 0;
  int stdoutFd = 1;
};

}  // namespace vanectl
