// The one place where failures become what the user sees and the exit code
// the run ends with. Nothing below the front end prints a failure.
#pragma once

#include "common/error.hpp"
#include "common/exit_code.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Sends an error report when the user allows reports (before anything is
// printed), prints the failure and returns the exit code to end the run with.
ExitCode HandleFailure(Session& session, const Error& error);

// Reports and prints the failure's text; the run goes on.
void ReportAndPrint(Session& session, const Error& error);

// Prints the failure's own message when it carries an exit code, else the
// two generic lines (its text goes only to the error report). Returns the
// exit code.
ExitCode PrintFailure(Console& console, const Error& error);

}  // namespace vanectl
