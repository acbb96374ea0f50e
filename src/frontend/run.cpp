#include "frontend/run.hpp"

#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/consent.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/text.hpp"

namespace vanectl {

namespace {

ExitCode RunCommand(Session& session, std::optional<std::string_view> commandWord) {
  if (auto answered = AskReportConsent(session); !answered) return HandleFailure(session, answered.error());
  if (!commandWord) return RunWizard(session);
  const Command* command = FindCommand(ToLower(*commandWord));
  return command != nullptr ? command->run(session) : ShowHelp(session);
}

}  // namespace

ExitCode RunCommandLine(Session& session, std::optional<std::string_view> commandWord) {
  const ExitCode exitCode = RunCommand(session, commandWord);
  session.anyRoute.SaveForNextRun();
  return exitCode;
}

}  // namespace vanectl
