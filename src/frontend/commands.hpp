// The commands of the command line. Each returns the exit code its run ends
// with, or its failure, which the run's one boundary (RunVanectl) hands to
// the failure path.
#pragma once

#include "common/error.hpp"
#include "common/exit_code.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/session.hpp"

namespace vanectl {

using CommandResult = Result<ExitCode>;

CommandResult ShowHelp(Session& session);
CommandResult ShowVersion(Session& session);
// The connection wizard: sign-in, location, configuration, OpenVPN, status.
CommandResult RunWizard(Session& session, LocationSource source = LocationSource::List);
CommandResult ConnectToSuggested(Session& session);  // the wizard with the service's suggested location
CommandResult ConnectMultiHop(Session& session);
// The wizard to the location named on the command line, over UDP unless
// --tcp: no list, no question once signed in.
CommandResult ConnectNamed(Session& session);
CommandResult ShowStatus(Session& session);
// The locations the wizard offers, as text or, with --json, as JSON.
CommandResult ListLocations(Session& session);
CommandResult StopVpn(Session& session);
CommandResult SignOut(Session& session);
// The sign-in alone: no location, no OpenVPN.
CommandResult LogInOnly(Session& session);

}  // namespace vanectl
