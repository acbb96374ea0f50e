// `status`: the service's word on the connection, with the recorded
// OpenVPN's counters and, when it runs without its tunnel, why; with
// --json, all of it as one object for programs.
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/openvpn_control.hpp"
#include "frontend/status_display.hpp"
#include "frontend/status_json.hpp"

namespace vanectl {

CommandResult ShowStatus(Session& session) {
  auto running = session.vpnProcess.FindRunning();
  if (!running) RemoveLeftDnsSettings(session);
  const auto ours = running ? std::optional(*running) : std::nullopt;
  if (session.arguments.Has(kJsonOption)) return PrintStatusJson(session, ours);
  auto shown = ShowRecordedStatus(session, ours);
  if (!shown) return std::unexpected(shown.error());
  return ExitCode::Success;
}

}  // namespace vanectl
