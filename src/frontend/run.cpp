#include "frontend/run.hpp"

#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "api/address_discovery.hpp"
#include "api/api.hpp"
#include "api/api_fallback.hpp"
#include "api/http_client.hpp"
#include "common/constants.hpp"
#include "common/text.hpp"
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/consent.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/session.hpp"

namespace vanectl {

namespace {

// What the command line asks for, read before anything is asked: the
// wizard, a command with the words after its word as it reads them, or (a
// word that is no command) the help.
struct CommandLine {
  bool wizard = false;
  const Command* command = nullptr;
  Result<Arguments> arguments = Arguments{};
};

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  if (args.size() < 2) return {.wizard = true};
  const Command* command = FindCommand(ToLower(args[1]));
  if (command == nullptr) return {};
  return {.command = command, .arguments = ReadArguments(command->options, std::span(args).subspan(2))};
}

CommandResult RunCommand(Session& session, const CommandLine& line) {
  if (line.wizard) return RunWizard(session);
  if (line.command == nullptr) return ShowHelp(session);
  if (!line.arguments) return std::unexpected(line.arguments.error());
  return line.command->run(session);
}

// The one exception the standard library still throws at us: a run that
// cannot get memory ends as every other failure does, never by an abort.
template <class Step>
std::invoke_result_t<Step> WithinMemory(Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

// The run's one boundary: a command's failure goes to the failure path here.
ExitCode EndRun(Session& session, const CommandResult& ended) {
  return ended ? *ended : HandleFailure(session, ended.error());
}

// The run's objects over the user's data directory, each built once.
ExitCode RunForUser(const RunParts& parts, const UserRecord& user, const std::vector<std::string>& args) {
  DataDirectory dataDirectory(user.home);
  const ReportConsent storedConsent = dataDirectory.LoadReportConsent();
  if (auto created = dataDirectory.CreateDirectories(); !created) {
    parts.console.Warn(created.error().Text());
    return PrintFailure(parts.console, created.error());
  }
  dataDirectory.RemoveLeftovers();
  AddressDiscovery discovery(parts.timeProbe, parts.resolver);
  HttpClient client(LoadApiFallback(dataDirectory), parts.apiTransport, discovery);
  Api api(dataDirectory, client);
  static const Arguments kNoArguments;
  const CommandLine line = ReadCommandLine(args);
  // Its answer decides every report of the run, its own failure's included.
  const Result<ReportConsent> consent =
      WithinMemory([&] { return AskReportConsent(parts.console, dataDirectory, storedConsent); });
  Session session{.console = parts.console,
                  .user = user,
                  .dataDirectory = dataDirectory,
                  .reportsAllowed = consent.value_or(storedConsent).monitorErrors,
                  .api = api,
                  .dnsHooks = parts.dnsHooks,
                  .ipv6Routes = parts.ipv6Routes,
                  .vpnProcess = parts.vpnProcess(dataDirectory),
                  .runLock = parts.runLock(dataDirectory),
                  .reporter = parts.reporter,
                  .invocationName = args.empty() ? std::string(constants::kDefaultInvocationName) : args.front(),
                  .arguments = line.arguments ? *line.arguments : kNoArguments};
  const CommandResult ended = consent ? WithinMemory([&] { return RunCommand(session, line); })
                                      : CommandResult(std::unexpected(consent.error()));
  const ExitCode exitCode = EndRun(session, ended);
  // A failed save leaves the next run the record the earlier ones saved.
  (void)SaveApiFallback(dataDirectory, client.Fallback());
  return exitCode;
}

}  // namespace

ExitCode RunVanectl(const RunParts& parts, const std::vector<std::string>& args) {
  // Failures before the consent record is read are printed, never reported,
  // and leave nothing to save.
  auto user = parts.lookUpUser();
  if (!user) return PrintFailure(parts.console, user.error());
  if (auto installed = parts.checkOpenVpnInstalled(); !installed) return PrintFailure(parts.console, installed.error());
  return RunForUser(parts, *user, args);
}

}  // namespace vanectl
