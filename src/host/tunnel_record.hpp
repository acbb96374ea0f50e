// The name servers a tunnel gave the machine's resolver through resolvconf.
// OpenVPN's update-resolv-conf keeps them as the record "<device>.openvpn"
// and its down script removes that record; an OpenVPN that ends without
// running it (killed, crashed) leaves it, and every lookup of the machine
// then asks a server nobody can reach first. With systemd-resolved the
// settings go with the tunnel's link, and no record is ever found here.
#pragma once

#include <string>
#include <vector>

#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

struct ResolvconfFiles {
  // Called by this path, as update-resolv-conf calls it.
  std::string program{constants::kResolvconfProgram};
  std::vector<std::string> recordDirectories{std::string(constants::kResolvconfRecords),
                                             std::string(constants::kOpenresolvRecords)};
};

// The record update-resolv-conf makes for the tunnel on `device`.
std::string TunnelRecordName(const std::string& device);

// Whether resolvconf still holds the record of the tunnel on `device`.
bool HoldsTunnelRecord(const ResolvconfFiles& files, const std::string& device);

// Removes that record as the down script would ("resolvconf -d"), which
// also rewrites /etc/resolv.conf without it. An error, in words an
// administrator can act on, when resolvconf is missing or fails.
Status RemoveTunnelRecord(const ResolvconfFiles& files, const std::string& device);

}  // namespace vanectl
