#include "frontend/failure_path.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"

namespace vanectl {

namespace {

// How each kind of failure ends a run.
struct Ending {
  ErrorKind kind;
  ExitCode exitCode;
  bool ownWords;  // the user reads the failure's text; otherwise the generic lines
  // On standard error, and never reported: the run was asked what it cannot
  // do, which a script reading the dialogue must not take for its output.
  bool misuse = false;
};

constexpr auto kEndings = std::to_array<Ending>({
    {ErrorKind::TextHidden, ExitCode::Failure, false},
    {ErrorKind::TextShown, ExitCode::Failure, true},
    {ErrorKind::NotRoot, ExitCode::NotRoot, true},
    {ErrorKind::AlreadyRunning, ExitCode::AlreadyRunning, true},
    {ErrorKind::StatusUnavailable, ExitCode::StatusUnavailable, true},
    {ErrorKind::OpenVpnMissing, ExitCode::OpenVpnMissing, true},
    {ErrorKind::UntrustedPeer, ExitCode::Failure, false},
    {ErrorKind::Usage, ExitCode::Usage, true, true},
});

const Ending& EndingOf(ErrorKind kind) { return *std::ranges::find(kEndings, kind, &Ending::kind); }

}  // namespace

void SendErrorReport(Session& session, const Error& error) {
  if (session.reportsAllowed && !EndingOf(error.Kind()).misuse) session.reporter.Send(error.Text());
}

ExitCode ReportFailure(Session& session, const Error& error) {
  SendErrorReport(session, error);
  return EndingOf(error.Kind()).exitCode;
}

ExitCode HandleFailure(Session& session, const Error& error) {
  SendErrorReport(session, error);
  return PrintFailure(session.console, error);
}

void ReportAndPrint(Session& session, const Error& error) {
  SendErrorReport(session, error);
  session.console.PrintLine(Printable(error.Text()));
}

ExitCode PrintFailure(Console& console, const Error& error) {
  const Ending& ending = EndingOf(error.Kind());
  if (ending.misuse) {
    // Our own lines, which quote a word from the command line cleaned.
    console.Warn(error.Text());
  } else if (ending.ownWords) {
    console.PrintLine(Printable(error.Text()));
  } else {
    console.PrintLine("Error has occured, try to restart the app ");
    console.PrintLine("If problem persists - contact support");
  }
  return ending.exitCode;
}

}  // namespace vanectl
