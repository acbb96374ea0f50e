#include "common/constants.hpp"
#include "frontend/facade.hpp"
#include "frontend/failure_lines.hpp"
#include "frontend/location_list.hpp"
#include "frontend/text.hpp"

namespace vanectl {

Cluster Facade::ChooseCluster() {
  for (;;) {
    if (std::optional<Cluster> chosen = chooseFromList()) return *chosen;
  }
}

// One round of the location choice; nullopt when the answer was not one of
// the numbers shown, so the round starts over.
std::optional<Cluster> Facade::chooseFromList() {
  Console& console = osManager.GetStdin();
  std::string_view listType = constants::kGenericList;
  if (vpnManager.GetVPNProfile().IsMulti()) {
    if (ar.GetStatus().on) {
      console.PrintLine("No MultiHop servers are currently available. (Press ENTER to continue)");
      console.ReadLine();
    } else {
      listType = constants::kMultiHopList;
    }
  }
  std::vector<Cluster> clusters = vpnManager.ValidateClusters(check(api.GetClusters(listType)));
  // No answer could ever be valid: end the run rather than ask forever.
  if (clusters.empty()) {
    check(Fail(contextError("No locations are available at the moment, please try again later", kGenericFailureCode)));
  }

  const int rows = osManager.Clear();
  console.PrintLine("");
  ShowLocationList(console, clusters, rows);
  console.PrintLine("Enter a number to select the location");

  auto answer = console.ReadInt();
  if (!answer && answer.error() == IntReadFailure::EndOfInput) {
    check(Fail(contextError("No location was chosen: the input has ended", kGenericFailureCode)));
  }
  if (!answer || *answer < 0 || static_cast<std::size_t>(*answer) >= clusters.size()) return std::nullopt;
  return clusters[static_cast<std::size_t>(*answer)];
}

Cluster Facade::QuickConnect() { return check(api.QuickCluster()); }

void Facade::Connect(const Cluster& cluster) {
  check(vpnManager.DownloadOpenVPNConfig(cluster));
  Console& console = osManager.GetStdin();
  console.PrintLine("Enter a number to select the VPN connection type. For default UDP, press ENTER");
  console.PrintLine("0 TCP");
  console.PrintLine("1 UDP");
  console.PrintLine("1 selected");
  // Only the "\n" goes: "0\r" is no number and keeps the default.
  const long long choice = ParseDecimal(console.ReadLine().value_or("")).value_or(1);
  std::string configFile = check(vpnManager.UDPOrTCPVPN(choice));
  (void)osManager.LaunchOpenVPNConnection(configFile);  // whether it came up is for the service to say
  if (auto secured = checkConnection(); secured && *secured) return;
  check(osManager.KillProc());
  console.PrintLine("Was unable to connect to VPN server. Please try another server.");
  exit(0);
}

}  // namespace vanectl
