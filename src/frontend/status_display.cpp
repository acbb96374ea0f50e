#include "frontend/status_display.hpp"

#include "frontend/byte_format.hpp"
#include "frontend/dns_warning.hpp"
#include "frontend/failure_path.hpp"

namespace vanectl {

Result<bool> ShowConnectionStatus(Session& session) {
  auto info = session.api.CheckConnectionStatus();
  if (!info) return std::unexpected(info.error());
  Console& console = session.console;
  if (!info->secured) {
    console.PrintLine("Not connected to Ostrevane VPN");
    return false;
  }
  console.PrintLine("Connected to Ostrevane VPN");
  console.PrintLine("Your new IP: " + info->ip);
  TrafficCounts counts;
  if (auto read = session.vpnProcess.ReadTrafficCounts()) {
    counts = *read;
  } else {
    ReportAndPrint(session, read.error());
  }
  console.PrintLine("Received/Sent: " + FormatBytes(counts.received) + "/" + FormatBytes(counts.sent));
  WarnWhenDnsBypassesTunnel(session);
  return true;
}

}  // namespace vanectl
