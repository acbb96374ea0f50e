// The commands of the command line. Each returns the exit code its run
// ends with; failures go through the failure path on the way.
#pragma once

#include "common/exit_code.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/session.hpp"

namespace vanectl {

ExitCode ShowHelp(Session& session);
ExitCode ShowVersion(Session& session);
// The connection wizard: sign-in, location, configuration, OpenVPN, status.
ExitCode RunWizard(Session& session, LocationSource source = LocationSource::List);
ExitCode QuickConnect(Session& session);  // the wizard with the service's suggested location
ExitCode ConnectMultiHop(Session& session);
ExitCode ShowStatus(Session& session);
ExitCode StopVpn(Session& session);
ExitCode SignOut(Session& session);

}  // namespace vanectl
