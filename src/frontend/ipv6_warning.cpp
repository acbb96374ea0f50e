#include "frontend/ipv6_warning.hpp"

#include "common/constants.hpp"
#include "common/text.hpp"

namespace vanectl {

namespace {

constexpr std::string_view kLeaves = "Warning: IPv6 traffic does not go through the VPN: ";

}  // namespace

std::vector<std::string> Ipv6Warning(const Ipv6Check& check, const std::string& device,
                                     const std::string& invocationName) {
  switch (check.gap) {
    case Ipv6Gap::None: return {};
    case Ipv6Gap::TunnelWithoutIpv6:
      return {std::string(kLeaves) + Printable(device) + " has IPv6 turned off, so it leaves through " +
                  Printable(check.exit) + ".",
              "Fix: sysctl -w net.ipv6.conf." + std::string(constants::kNewDevices) +
                  ".disable_ipv6=0, then connect again"};
    case Ipv6Gap::Bypassed:
      return {std::string(kLeaves) + "it leaves through " + Printable(check.exit) + ".",
              "Fix: sysctl -w net.ipv6.conf.all.disable_ipv6=1 keeps IPv6 off until it is set to 0 again"};
    case Ipv6Gap::CutOff:
      return {
          "Warning: IPv6 sites cannot be reached while the VPN runs: the VPN server leaves IPv4 internet "
          "traffic outside the VPN, yet IPv6 goes into it and ends there.",
          "Whether a server does so shows only once connected; " + invocationName + " down brings IPv6 back"};
  }
  return {};
}

void WarnWhenIpv6BypassesTunnel(Session& session, const Result<std::string>& device) {
  if (!device) return;
  for (const std::string& line : Ipv6Warning(session.ipv6Routes.Check(*device), *device, session.invocationName)) {
    session.console.Warn(line);
  }
}

}  // namespace vanectl
