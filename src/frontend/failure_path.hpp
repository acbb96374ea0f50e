// The one place where failures become what the user sees and the exit code
// the run ends with. Nothing below the front end prints a failure or picks
// an exit code: it names the kind of its failure.
#pragma once

#include "common/error.hpp"
#include "common/exit_code.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Sends the failure's text as an error report when the user allows reports
// and the failure is no misuse of the command line.
void SendErrorReport(Session& session, const Error& error);

// Sends an error report when the user allows reports (before anything is
// printed), prints the failure and returns the exit code to end the run with.
ExitCode HandleFailure(Session& session, const Error& error);

// Sends the error report as HandleFailure does and returns the exit code,
// printing nothing: for output that programs read, which carries the
// failure in its own form.
ExitCode ReportFailure(Session& session, const Error& error);

// Reports and prints the failure's text; the run goes on.
void ReportAndPrint(Session& session, const Error& error);

// Prints the failure as its kind says, its own words or the two generic
// lines (its text then goes only to the error report), and returns the exit
// code of its kind.
ExitCode PrintFailure(Console& console, const Error& error);

}  // namespace vanectl
