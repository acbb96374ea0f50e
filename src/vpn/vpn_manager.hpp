// Prepares the OpenVPN configuration of one run: narrows the location list
// while the fallback is on, fetches and unpacks the chosen location's
// archive, and yields the TCP or UDP configuration with the DNS hooks added.
#pragma once

#include <cstdint>
#include <string>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "api/records.hpp"
#include "common/error.hpp"
#include "host/data_directory.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/vpn_profile.hpp"

namespace vanectl {

class VpnManager {
 public:
  VpnManager(const DataDirectory& dataDirectory, Api& api, const AnyRoute& anyRoute, VpnProfile& profile,
             DnsHooks hooks = DnsHooks());

  // Downloads, stores and unpacks the location's archive (the transit
  // cluster's, when it has one); on success the profile lists its files.
  Status DownloadConfiguration(const Cluster& cluster);

  // 0 picks the TCP configuration, any other value the UDP one; a
  // configuration that would run programs of its own is refused.
  Result<std::string> PrepareConfiguration(std::int64_t connectionType);

  // While the fallback is on, only locations marked unrestricted remain.
  RecordList<Cluster> FilterLocations(RecordList<Cluster> clusters) const;

 private:
  const DataDirectory& dataDirectory_;
  Api& api_;
  const AnyRoute& anyRoute_;
  VpnProfile& profile_;
  DnsHooks hooks_;
};

}  // namespace vanectl
