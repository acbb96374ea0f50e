// What the service says about the connection, with the tunnel's counters.
#pragma once

#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Asks the service and prints the state: an error when the status could not
// be obtained (nothing printed), otherwise whether the traffic is protected.
// A failure to read the counters is reported and printed; they show as 0 B.
// While our OpenVPN runs, lookups that bypass its tunnel are warned of on
// standard error; each run shows the status once at most, so the warning
// comes once per run.
Result<bool> ShowConnectionStatus(Session& session);

}  // namespace vanectl
