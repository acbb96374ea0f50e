#include "frontend/byte_format.hpp"
#include "frontend/facade.hpp"

namespace vanectl {

Result<bool> Facade::checkConnection() {
  auto info = api.CheckConnectionStatus();
  if (!info) return std::unexpected(info.error());
  Console& console = osManager.GetStdin();
  if (!info->secured) {
    console.PrintLine("Not connected to Ostrevane VPN");
    return false;
  }
  console.PrintLine("Connected to Ostrevane VPN");
  console.PrintLine("Your new IP: " + info->ip);
  TrafficCounts counts;
  if (auto statistics = osManager.GetConnectionStatistics()) {
    counts = *statistics;
  } else {
    sendAndPrint(statistics.error());
  }
  console.PrintLine("Received/Sent: " + FormatBytes(counts.received) + "/" + FormatBytes(counts.sent));
  return true;
}

void Facade::CheckConnectionStatus() {
  check(checkConnection());
  exit(0);
}

void Facade::Down() {
  check(osManager.IsUserRoot());
  check(osManager.KillProc());
  osManager.GetStdin().PrintLine("VPN is down.");
  exit(0);
}

}  // namespace vanectl
