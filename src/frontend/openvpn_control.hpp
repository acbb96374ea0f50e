// Starting and stopping our OpenVPN while other runs wait their turn, so
// that at most one runs and the pid file names it, whatever two runs do at
// once.
#pragma once

#include <string>

#include "common/error.hpp"
#include "frontend/session.hpp"
#include "host/vpn_process.hpp"

namespace vanectl {

// The refusal of a second connection (777).
Error AlreadyRunning(const Session& session);

// Starts OpenVPN for the configuration file, unless another run has started
// one since the check at sign-in: this run is then refused as that check
// would have refused it.
Result<StartedVpn> StartUnlessRunning(Session& session, const std::string& configFile);

// Stops the recorded OpenVPN, then removes the DNS settings it left should
// it have had to be killed; fails only when there is no pid file to read.
Status StopRecorded(Session& session);

// Where the recorded OpenVPN was found ended: removes the DNS settings its
// tunnel left, if any, and says so on standard error.
void RemoveLeftDnsSettings(Session& session);

}  // namespace vanectl
