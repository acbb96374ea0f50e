#include "frontend/openvpn_control.hpp"

#include "host/run_lock.hpp"
#include "host/tunnel_record.hpp"
#include "vpn/exit_notification.hpp"

namespace vanectl {

Error AlreadyRunning(const Session& session) {
  return Error("VPN process is running. To turn it off, enter the down argument: " + session.invocationName + " down",
               ErrorKind::AlreadyRunning);
}

// The check at sign-in came before the dialogue, which may have taken
// minutes; under the lock, the second look and the start that records the
// new id are one step to every other run.
Result<StartedVpn> StartUnlessRunning(Session& session, const std::string& configFile) {
  auto hold = HoldRunLock(session.runLock);
  if (!hold) return std::unexpected(hold.error());
  if (session.vpnProcess.FindRunning()) return std::unexpected(AlreadyRunning(session));
  RemoveLeftDnsSettings(session);
  return session.vpnProcess.Start(configFile);
}

namespace {

// What the running OpenVPN's configuration has it say before it ends.
std::chrono::seconds ExitNotificationOfRecorded(const Session& session) {
  auto running = session.vpnProcess.FindRunning();
  if (!running) return std::chrono::seconds::zero();
  auto configuration = session.vpnProcess.ReadConfiguration(*running);
  return configuration ? ExitNotificationTime(*configuration) : std::chrono::seconds::zero();
}

}  // namespace

// A start waits until a stop has finished, so it never takes an OpenVPN on
// its way out for a running one, nor records a new one while the stop still
// acts on the old record.
Status StopRecorded(Session& session) {
  auto hold = HoldRunLock(session.runLock);
  if (!hold) return std::unexpected(hold.error());
  if (auto stopped = session.vpnProcess.Stop(ExitNotificationOfRecorded(session)); !stopped) return stopped;
  RemoveLeftDnsSettings(session);
  return {};
}

void RemoveLeftDnsSettings(Session& session) {
  auto left = session.vpnProcess.RemoveLeftDnsSettings();
  if (!left) return;
  if (left->removed) {
    session.console.Warn("Removed the DNS settings of the ended VPN tunnel " + left->device + " (resolvconf record " +
                         TunnelRecordName(left->device) + ").");
    return;
  }
  session.console.Warn("Warning: the ended VPN tunnel " + left->device +
                       " left its DNS settings in place: " + left->removed.error().Text());
  session.console.Warn("Fix: resolvconf -d " + TunnelRecordName(left->device));
}

}  // namespace vanectl
