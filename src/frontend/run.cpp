#include "frontend/run.hpp"

#include <new>

#include "common/text.hpp"
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/consent.hpp"
#include "frontend/failure_path.hpp"

namespace vanectl {

namespace {

ExitCode RunCommand(Session& session, std::optional<std::string_view> commandWord) {
  if (auto answered = AskReportConsent(session); !answered) return HandleFailure(session, answered.error());
  if (!commandWord) return RunWizard(session);
  const Command* command = FindCommand(ToLower(*commandWord));
  return command != nullptr ? command->run(session) : ShowHelp(session);
}

// The one exception the standard library still throws at us: a run that
// cannot get memory ends as every other failure does, never by an abort.
ExitCode RunCommandWithinMemory(Session& session, std::optional<std::string_view> commandWord) {
  try {
    return RunCommand(session, commandWord);
  } catch (const std::bad_alloc&) {
    return HandleFailure(session, Error("out of memory"));
  }
}

}  // namespace

ExitCode RunCommandLine(Session& session, std::optional<std::string_view> commandWord) {
  const ExitCode exitCode = RunCommandWithinMemory(session, commandWord);
  session.anyRoute.SaveForNextRun();
  return exitCode;
}

}  // namespace vanectl
