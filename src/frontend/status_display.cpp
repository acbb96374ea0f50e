#include "frontend/status_display.hpp"

#include "common/text.hpp"
#include "frontend/byte_format.hpp"
#include "frontend/dns_warning.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/ipv6_warning.hpp"
#include "frontend/tunnel_messages.hpp"

namespace vanectl {

Result<bool> ShowConnectionStatus(Session& session, const std::optional<OurVpn>& vpn) {
  auto info = session.api.CheckConnectionStatus();
  if (!info) return std::unexpected(info.error());
  Console& console = session.console;
  if (!info->secured) {
    console.PrintLine("Not connected to Ostrevane VPN");
    return false;
  }
  console.PrintLine("Connected to Ostrevane VPN");
  console.PrintLine("Your new IP: " + Printable(info->ip));
  TrafficCounts counts;
  const auto process = vpn ? std::optional(vpn->process) : std::nullopt;
  if (auto read = session.vpnProcess.ReadTrafficCounts(process)) {
    counts = *read;
  } else {
    ReportAndPrint(session, read.error());
  }
  console.PrintLine("Received/Sent: " + FormatBytes(counts.received) + "/" + FormatBytes(counts.sent));
  if (vpn) {
    // Both checks hold the routes against the same tunnel: it is looked up once.
    const Result<std::string> device = session.vpnProcess.TunnelDevice(vpn->process);
    WarnWhenDnsBypassesTunnel(session, device, vpn->dnsPlan);
    WarnWhenIpv6BypassesTunnel(session, device);
  }
  return true;
}

Result<bool> ShowRecordedStatus(Session& session, const std::optional<VpnHandle>& running) {
  std::optional<OurVpn> vpn;
  if (running) vpn = OurVpn{.process = *running, .dnsPlan = session.dnsHooks.Plan()};
  auto shown = ShowConnectionStatus(session, vpn);
  if (shown && running) {
    const TunnelReport state = session.vpnProcess.ReadTunnelState(*running);
    for (const std::string& line : TunnelNotUp(state, session.invocationName)) session.console.Warn(line);
  }
  return shown;
}

}  // namespace vanectl
