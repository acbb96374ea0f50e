#include "frontend/tunnel_messages.hpp"

#include <chrono>

#include "common/constants.hpp"
#include "common/text.hpp"

namespace vanectl {

namespace {

std::string SeeLog() { return "See " + std::string(constants::kOpenVpnLogPath) + "."; }

// OpenVPN's own words, when it gave any, after `sentence` and before its end.
std::string WithDetail(const std::string& sentence, const TunnelReport& report, std::string_view end = ".") {
  if (report.detail.empty()) return sentence + std::string(end);
  return sentence + ": " + Printable(report.detail) + std::string(end);
}

// Before the server's first answer: nothing has come back from it yet.
bool AwaitsServer(TunnelPhase phase) {
  switch (phase) {
    case TunnelPhase::Starting:
    case TunnelPhase::Resolving:
    case TunnelPhase::ConnectingTcp:
    case TunnelPhase::Waiting:
    case TunnelPhase::Reconnecting: return true;
    default: return false;
  }
}

std::string NetworkAdvice(const std::string& otherwise) {
  return "Check the network and any firewall on the way, or " + otherwise + ".";
}

std::vector<std::string> NotUpInTime(const TunnelReport& report) {
  const std::string bound =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(constants::kTunnelWaitBound).count());
  const std::string advice = NetworkAdvice("try another server");
  if (AwaitsServer(report.phase)) {
    return {WithDetail("No answer from the VPN server within " + bound + " seconds", report), advice};
  }
  return {WithDetail("The tunnel was not up within " + bound + " seconds: OpenVPN was still " +
                         std::string(PhaseText(report.phase)),
                     report),
          advice};
}

}  // namespace

std::string_view PhaseText(TunnelPhase phase) {
  switch (phase) {
    case TunnelPhase::Starting: return "starting";
    case TunnelPhase::Held: return "waiting to be released by the run that started it";
    case TunnelPhase::Resolving: return "looking up the VPN server's address";
    case TunnelPhase::ConnectingTcp: return "connecting to the VPN server";
    case TunnelPhase::Waiting: return "waiting for the VPN server's answer";
    case TunnelPhase::Authenticating: return "signing in to the VPN server";
    case TunnelPhase::AuthPending: return "waiting for the VPN server to accept the sign-in";
    case TunnelPhase::GettingSettings: return "getting the tunnel's settings from the VPN server";
    case TunnelPhase::AssigningAddress: return "setting up the tunnel device";
    case TunnelPhase::AddingRoutes: return "adding the tunnel's routes";
    case TunnelPhase::Up: return "tunnel up";
    case TunnelPhase::Reconnecting: return "reconnecting";
    case TunnelPhase::Exiting: return "ending";
  }
  return "starting";
}

std::string ProgressLine(TunnelPhase phase) { return "OpenVPN: " + std::string(PhaseText(phase)); }

std::vector<std::string> TunnelFailure(const TunnelReport& report, const std::string& invocationName) {
  switch (report.verdict) {
    case TunnelVerdict::Up:
    case TunnelVerdict::UpWithErrors: return {};
    case TunnelVerdict::CredentialsRefused:
      return {WithDetail("The VPN server refused this account's VPN credentials", report),
              "Sign in again: " + invocationName + " forget, then " + invocationName +
                  ". If that does not help, check the account's subscription."};
    case TunnelVerdict::Fatal: return {WithDetail("OpenVPN stopped on an error", report), SeeLog()};
    case TunnelVerdict::NoTunnelDevice:
      return {WithDetail("OpenVPN could not open a tunnel device", report),
              "Load the tun module (modprobe tun); a container needs /dev/net/tun."};
    case TunnelVerdict::Ended: return {WithDetail("OpenVPN ended before the tunnel was up", report), SeeLog()};
    case TunnelVerdict::NotUp: return NotUpInTime(report);
    case TunnelVerdict::StateUnknown: return {"OpenVPN did not say whether its tunnel came up.", SeeLog()};
    case TunnelVerdict::Interrupted: return {"Interrupted before the tunnel was up: OpenVPN has been stopped."};
    case TunnelVerdict::NotStarted:
      return {WithDetail("OpenVPN could not be started", report),
              "Check that it runs: " + std::string(constants::kOpenVpnExec) + " --version"};
  }
  return {};
}

std::vector<std::string> TrafficNotSeen() {
  return {"OpenVPN brought the tunnel up, but the service does not see this machine's traffic come through it.",
          "Try another server; if every server does this, contact support."};
}

std::vector<std::string> ServiceNotAsked(const Error& reason) {
  return {
      "OpenVPN brought the tunnel up, but the service could not be asked whether this machine's traffic comes "
      "through it: " +
          Printable(reason.Cause()) + ".",
      NetworkAdvice("try another server")};
}

std::vector<std::string> TunnelNotUp(const TunnelReport& report, const std::string& invocationName) {
  if (report.verdict == TunnelVerdict::StateUnknown || report.phase == TunnelPhase::Up) return {};
  const std::string cause =
      "Warning: OpenVPN runs, but its tunnel is not up: it is " + std::string(PhaseText(report.phase));
  if (report.phase == TunnelPhase::Held) return {cause + ".", "Fix: " + invocationName + " down, then connect again"};
  if (AwaitsServer(report.phase)) {
    return {WithDetail(cause, report), NetworkAdvice(invocationName + " down and try another server")};
  }
  return {WithDetail(cause, report), SeeLog()};
}

std::vector<std::string> UpWithErrors(const TunnelReport& report) {
  if (report.verdict != TunnelVerdict::UpWithErrors) return {};
  return {"Warning: OpenVPN brought the tunnel up with errors: see " + std::string(constants::kOpenVpnLogPath)};
}

}  // namespace vanectl
