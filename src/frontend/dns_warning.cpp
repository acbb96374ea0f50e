#include "frontend/dns_warning.hpp"

#include "common/constants.hpp"
#include "common/text.hpp"

namespace vanectl {

namespace {

constexpr std::string_view kBypassed = "Warning: DNS lookups do not go through the VPN: ";

std::string Bypassed(std::string_view cause) { return std::string(kBypassed) + std::string(cause); }

}  // namespace

std::vector<std::string> DnsWarning(DnsGap gap, const DnsPlan& plan, const std::string& device) {
  const std::string script = plan.hook ? plan.hook->script : std::string();
  switch (gap) {
    case DnsGap::None: return {};
    case DnsGap::NoScript:
      return {Bypassed("there is no " + std::string(constants::kUpdateResolvConfFallback) + " to send them there."),
              "Fix: apt install resolvconf, then apt install --reinstall -o Dpkg::Options::=--force-confmiss openvpn"};
    case DnsGap::NoResolvconf:
      return {Bypassed(script + " needs the resolvconf program, which is not installed."),
              "Fix: apt install resolvconf"};
    case DnsGap::ResolvConfNotResolvconfs:
      return {Bypassed("resolvconf is installed, but /etc/resolv.conf is not the file it writes."),
              "Fix: dpkg-reconfigure resolvconf, and let it prepare /etc/resolv.conf for dynamic updates"};
    case DnsGap::ResolvedWithoutScript:
      return {"Warning: DNS lookups do not all go through the VPN: systemd-resolved needs " +
                  std::string(constants::kUpdateSystemdResolvedScript) + " to send them there.",
              "Fix: apt install openvpn-systemd-resolved"};
    case DnsGap::TunnelServersUnused:
      return {Bypassed("the resolver does not ask the DNS servers of " + Printable(device) + "."),
              "The VPN server sent none, or " + script + " failed: see " + std::string(constants::kOpenVpnLogPath) +
                  " and the system log"};
  }
  return {};
}

DnsGap FindDnsGap(const Session& session, const Result<std::string>& device, const DnsPlan& plan) {
  return device ? session.dnsHooks.Check(plan, *device) : plan.gap;
}

void WarnWhenDnsBypassesTunnel(Session& session, const Result<std::string>& device, const DnsPlan& plan) {
  const DnsGap gap = FindDnsGap(session, device, plan);
  for (const std::string& line : DnsWarning(gap, plan, device.value_or(""))) session.console.Warn(line);
}

}  // namespace vanectl
