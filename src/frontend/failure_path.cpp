#include "frontend/failure_path.hpp"

namespace vanectl {

namespace {

void Report(Session& session, const Error& error) {
  if (session.consent.monitorErrors) session.reporter.Send(error.Text());
}

}  // namespace

ExitCode HandleFailure(Session& session, const Error& error) {
  Report(session, error);
  return PrintFailure(session.console, error);
}

void ReportAndPrint(Session& session, const Error& error) {
  Report(session, error);
  session.console.PrintLine(error.Text());
}

ExitCode PrintFailure(Console& console, const Error& error) {
  if (const auto exitCode = error.OwnExitCode()) {
    console.PrintLine(error.Text());
    return *exitCode;
  }
  console.PrintLine("Error has occured, try to restart the app ");
  console.PrintLine("If problem persists - contact support");
  return ExitCode::Failure;
}

}  // namespace vanectl
