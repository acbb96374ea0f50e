// The choices of one run: how the location is picked, and which
// configuration files the last archive held.
#pragma once

#include <string>
#include <vector>

namespace vanectl {

struct VpnProfile {
  bool quickConnect = false;  // take the location the service suggests
  bool multiHop = false;      // offer MultiHop locations
  // The paths the last archive unpacked to, in archive order: the TCP
  // configuration first, then the UDP one.
  std::vector<std::string> configurationFiles;
};

}  // namespace vanectl
