// IPv6 beside a tunnel that takes the IPv4 default route. Most VPN servers
// push that route and nothing for IPv6; left alone, IPv6 then leaves through
// the machine's own uplink, with the user's own address, while the tunnel
// runs. The lines chosen here route IPv6 into the tunnel too: where the
// server gives the tunnel IPv6, it replaces the tunnel's address of ours and
// IPv6 works through it; where not, packets from our address end at the
// server, which forwards nothing from an address it did not give. OpenVPN
// adds a route to the server itself past the tunnel when these routes would
// cover it, so the link to it stays up over IPv6 too.
//
// OpenVPN's --block-ipv6, which answers IPv6 at once instead, is left out:
// it refuses IPv6 also where the server gives it, mssfix 0 turns it off in
// OpenVPN 2.6, and with the kernel's data channel offload the packets never
// reach it. The routes alone hold in all of these.
#pragma once

#include <string>
#include <vector>

#include "common/error.hpp"
#include "host/network_setup.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl {

// Why IPv6 does not go where the tunnel sends IPv4, once the tunnel is up.
enum class Ipv6Gap {
  None,
  TunnelWithoutIpv6,  // the tunnel takes the IPv4 default route; its device has IPv6 off, so IPv6 leaves past it
  Bypassed,           // the tunnel takes the IPv4 default route; IPv6 leaves past it all the same
  CutOff,             // the tunnel leaves the IPv4 default route alone, yet our lines took IPv6 into it
};

struct Ipv6Check {
  Ipv6Gap gap = Ipv6Gap::None;
  std::string exit{};  // the device IPv6 leaves through past the tunnel
  bool operator==(const Ipv6Check&) const = default;
};

// What the machine says of IPv6 before the tunnel is up.
struct Ipv6Facts {
  bool routesToInternet = false;   // the kernel has a route for IPv6 to the internet
  bool newDevicesGetIpv6 = false;  // a device made now, as the tunnel's will be, gets IPv6
};

// The lines for the hook block of the configuration read, on a machine of
// these facts; none where IPv6 cannot leak (no IPv6 route to the internet),
// where the tunnel's device would get no IPv6 (OpenVPN would fail the whole
// connection over the address), where the configuration sets IPv6 up
// itself, and where it keeps the IPv4 default route out of the tunnel: a
// split tunnel by design. A configuration that leaves the routes to the
// server gets them: whether the server takes the IPv4 default route shows
// only once connected. A reading OpenVPN would not share is its error.
Result<std::vector<std::string>> Ipv6LinesFor(const ConfigurationReading& reading, const Ipv6Facts& machine);

class Ipv6Routes {
 public:
  explicit Ipv6Routes(const NetworkSetup& machine);

  // Asks the kernel, before the tunnel is up; of new devices only where
  // IPv6 reaches the internet, as the lines need both.
  Ipv6Facts Facts() const;

  // Once the tunnel is up on `device`: whether IPv6 goes where IPv4 does.
  Ipv6Check Check(const std::string& device) const;

 private:
  const NetworkSetup& machine_;
};

// The lines themselves: the tunnel's address of ours, for OpenVPN adds IPv6
// routes only to a device with one, and the internet's IPv6 routes.
std::vector<std::string> TunnelIpv6Lines();

}  // namespace vanectl
