// Who runs vanectl: the user database entry of the process's real user id.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/error.hpp"

namespace vanectl {

struct UserRecord {
  uid_t uid = 0;
  std::string home;
};

Result<UserRecord> LookUpRealUser();

// Signing in, stopping the VPN and signing out change the machine: root only.
Status RequireRoot(const UserRecord& user);

}  // namespace vanectl
