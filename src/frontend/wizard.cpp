// The connection wizard, from sign-in to a connection the service confirms.
#include "common/decimal.hpp"
#include "frontend/commands.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/sign_in.hpp"
#include "frontend/status_display.hpp"

namespace vanectl {

namespace {

// 0 for TCP; Enter, or anything that is not a whole number, keeps UDP.
std::int64_t AskConnectionType(Console& console) {
  console.PrintLine("Enter a number to select the VPN connection type. For default UDP, press ENTER");
  console.PrintLine("0 TCP");
  console.PrintLine("1 UDP");
  console.PrintLine("1 selected");
  // Only the "\n" goes: "0\r" is no number and keeps the default.
  return ParseDecimal(console.ReadLine().value_or("")).value_or(1);
}

ExitCode Connect(Session& session, const Cluster& cluster) {
  if (auto downloaded = session.vpnManager.DownloadConfiguration(cluster); !downloaded) {
    return HandleFailure(session, downloaded.error());
  }
  auto configFile = session.vpnManager.PrepareConfiguration(AskConnectionType(session.console));
  if (!configFile) return HandleFailure(session, configFile.error());
  // Whether the tunnel came up is for the service to say, not for the start.
  if (session.vpnProcess.Start(*configFile)) {
    session.console.PrintLine("Checking for connection status...");
    session.vpnProcess.WaitForTunnel();
  }
  if (auto secured = ShowConnectionStatus(session); secured && *secured) return ExitCode::Success;
  if (auto stopped = session.vpnProcess.Stop(); !stopped) return HandleFailure(session, stopped.error());
  session.console.PrintLine("Was unable to connect to VPN server. Please try another server.");
  return ExitCode::Success;
}

}  // namespace

ExitCode RunWizard(Session& session) {
  if (auto signedIn = SignIn(session); !signedIn) return HandleFailure(session, signedIn.error());
  auto location = session.profile.quickConnect ? session.api.GetSuggestedCluster() : ChooseLocation(session);
  if (!location) return HandleFailure(session, location.error());
  return Connect(session, *location);
}

ExitCode QuickConnect(Session& session) {
  session.profile.quickConnect = true;
  return RunWizard(session);
}

ExitCode ConnectMultiHop(Session& session) {
  session.profile.multiHop = true;
  return RunWizard(session);
}

}  // namespace vanectl
