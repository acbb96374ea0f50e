// `status`: the service's word on the connection, with the recorded
// OpenVPN's counters and, when it runs without its tunnel, why.
#include "frontend/commands.hpp"
#include "frontend/openvpn_control.hpp"
#include "frontend/status_display.hpp"

namespace vanectl {

CommandResult ShowStatus(Session& session) {
  auto running = session.vpnProcess.FindRunning();
  if (!running) RemoveLeftDnsSettings(session);
  auto shown = ShowRecordedStatus(session, running ? std::optional(*running) : std::nullopt);
  if (!shown) return std::unexpected(shown.error());
  return ExitCode::Success;
}

}  // namespace vanectl
