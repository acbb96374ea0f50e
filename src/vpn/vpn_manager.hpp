// Prepares the OpenVPN configuration of one run: narrows the location list
// while the fallback is on, fetches and unpacks the chosen location's
// archive, and yields the TCP or UDP configuration with the DNS hooks added.
#pragma once

#include <string>
#include <vector>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "api/records.hpp"
#include "common/error.hpp"
#include "host/os.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/vpn_profile.hpp"

namespace vanectl {

class VPNManager {
 public:
  VPNManager(OS& osManager, API& api, VPNProfile& profile, AnyRoute* ar, DNSHooks hooks = DNSHooks());

  VPNProfile& GetVPNProfile() { return profile; }
  void SetAnyRoute(AnyRoute& record) { ar = &record; }

  // Downloads, stores and unpacks the location's archive (the transit
  // cluster's, when it has one); on success the profile lists its files.
  Status DownloadOpenVPNConfig(const Cluster& cluster);

  // 0 picks the TCP configuration, any other value the UDP one.
  Result<std::string> UDPOrTCPVPN(long long choice);

  // While the fallback is on, only locations marked unrestricted remain.
  std::vector<Cluster> ValidateClusters(std::vector<Cluster> clusters) const;

 private:
  OS& osManager;
  API& api;
  VPNProfile& profile;
  AnyRoute* ar;
  DNSHooks hooks_;
};

}  // namespace vanectl
