// `status --json`: the connection's state as one JSON object on standard
// output, for scripts and service managers; its layout is in the manual page.
#pragma once

#include <optional>

#include "common/exit_code.hpp"
#include "frontend/session.hpp"
#include "host/vpn_process.hpp"

namespace vanectl {

// Prints the object for the recorded OpenVPN, `running` when it still runs.
// It is printed even when the service could not be asked ("secured" is null
// then, and "serviceError" says why); the exit code is then that of the
// failure, as for the text.
ExitCode PrintStatusJson(Session& session, const std::optional<VpnHandle>& running);

}  // namespace vanectl
