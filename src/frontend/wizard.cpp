// The connection wizard, from sign-in to a connection the service confirms.
#include "common/decimal.hpp"
#include "frontend/commands.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/one_openvpn.hpp"
#include "frontend/sign_in.hpp"
#include "frontend/status_display.hpp"
#include "vpn/configuration_download.hpp"
#include "vpn/configuration_preparation.hpp"

namespace vanectl {

namespace {

// 0 for TCP; Enter, or anything that is not a whole number, keeps UDP.
ConnectionType AskConnectionType(Console& console) {
  console.PrintLine("Enter a number to select the VPN connection type. For default UDP, press ENTER");
  console.PrintLine("0 TCP");
  console.PrintLine("1 UDP");
  console.PrintLine("1 selected");
  // Only the "\n" goes: "0\r" is no number and keeps the default.
  return ParseDecimal(console.ReadLine().value_or("")).value_or(1) == 0 ? ConnectionType::Tcp : ConnectionType::Udp;
}

Result<Cluster> TakeLocation(Session& session, LocationSource source) {
  if (source == LocationSource::Suggestion) return session.api.GetSuggestedCluster();
  return ChooseLocation(session, source);
}

ExitCode Connect(Session& session, const Cluster& cluster) {
  auto files = DownloadConfiguration(session.api, session.dataDirectory, cluster);
  if (!files) return HandleFailure(session, files.error());
  auto configFile = PrepareConfiguration(*files, AskConnectionType(session.console), session.dnsHooks);
  if (!configFile) return HandleFailure(session, configFile.error());
  auto started = StartUnlessRunning(session, *configFile);
  if (!started) return HandleFailure(session, started.error());
  // Whether the tunnel came up is for the service to say, not for the start.
  if (*started == StartOutcome::Started) {
    session.console.PrintLine("Checking for connection status...");
    session.vpnProcess.WaitForTunnel();
  }
  if (auto secured = ShowConnectionStatus(session); secured && *secured) return ExitCode::Success;
  if (auto stopped = StopRecorded(session); !stopped) return HandleFailure(session, stopped.error());
  session.console.PrintLine("Was unable to connect to VPN server. Please try another server.");
  return ExitCode::Success;
}

}  // namespace

ExitCode RunWizard(Session& session, LocationSource source) {
  if (auto signedIn = SignIn(session); !signedIn) return HandleFailure(session, signedIn.error());
  auto location = TakeLocation(session, source);
  if (!location) return HandleFailure(session, location.error());
  return Connect(session, *location);
}

ExitCode QuickConnect(Session& session) { return RunWizard(session, LocationSource::Suggestion); }

ExitCode ConnectMultiHop(Session& session) { return RunWizard(session, LocationSource::MultiHopList); }

}  // namespace vanectl
