// The connection wizard, from sign-in to a connection the service confirms.
#include "common/decimal.hpp"
#include "frontend/answers.hpp"
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/connection_endings.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/openvpn_control.hpp"
#include "frontend/sign_in.hpp"
#include "frontend/status_display.hpp"
#include "frontend/tunnel_messages.hpp"
#include "vpn/configuration_download.hpp"
#include "vpn/configuration_preparation.hpp"

namespace vanectl {

namespace {

// 0 for TCP; Enter, or anything that is not a whole number, keeps UDP.
Result<ConnectionType> AskConnectionType(Console& console) {
  console.PrintLine("Enter a number to select the VPN connection type. For default UDP, press ENTER");
  console.PrintLine("0 TCP");
  console.PrintLine("1 UDP");
  console.PrintLine("1 selected");
  auto answer = ReadAnswer(console, kConnectionTypeQuestion);
  if (!answer) return std::unexpected(answer.error());
  // Only the "\n" goes: "0\r" is no number and keeps the default.
  return ParseDecimal(answer->value_or("")).value_or(1) == 0 ? ConnectionType::Tcp : ConnectionType::Udp;
}

// The connection type the command line names; none when it names none.
Result<std::optional<ConnectionType>> ConnectionTypeOption(const Arguments& arguments) {
  const bool tcp = arguments.Has(kTcpOption);
  const bool udp = arguments.Has(kUdpOption);
  if (tcp && udp) return Fail("--tcp and --udp exclude each other: give one of them", ErrorKind::Usage);
  if (tcp) return ConnectionType::Tcp;
  if (udp) return ConnectionType::Udp;
  return std::nullopt;
}

// Where the location comes from, and its name when the command line gives one.
struct Destination {
  LocationSource source = LocationSource::List;
  std::optional<std::string> name;
};

Result<Location> TakeLocation(Session& session, const Destination& destination) {
  if (destination.source == LocationSource::Suggestion) return session.api.GetSuggestedLocation();
  if (destination.name) return FindLocation(session, destination.source, *destination.name);
  return ChooseLocation(session, destination.source);
}

// On a terminal, standard error shows each step OpenVPN reports while the
// run waits on it.
class ProgressOnTerminal final : public TunnelObserver {
 public:
  explicit ProgressOnTerminal(Console& console) : console_(console), shown_(console.WarningsReachTerminal()) {}
  void OnPhase(TunnelPhase phase) override {
    if (shown_) console_.Warn(ProgressLine(phase));
  }

 private:
  Console& console_;
  bool shown_;
};

TunnelReport AwaitTunnel(Session& session, const StartedVpn& started) {
  if (!started) return {.verdict = TunnelVerdict::NotStarted, .detail = started.error()};
  session.console.PrintLine("Checking for connection status...");
  ProgressOnTerminal progress(session.console);
  return session.vpnProcess.WaitForTunnel(*started, progress);
}

// The OpenVPN the status display speaks of: the one this run started,
// unless its verdict says it has ended already.
std::optional<OurVpn> StillRunning(const StartedVpn& started, const TunnelReport& report, const DnsPlan& plan) {
  if (!started || !RowOf(report.verdict).openVpnRunsOn) return std::nullopt;
  return OurVpn{.process = *started, .dnsPlan = plan};
}

// The service's answer, shown by the status display, and why the status
// request failed when it did.
struct ServiceWord {
  ServiceAnswer answer = ServiceAnswer::NotAsked;
  std::optional<Error> requestFailure;
};

ServiceWord AskService(Session& session, const StartedVpn& started, const TunnelReport& report, const DnsPlan& plan) {
  if (!RowOf(report.verdict).asksService) return {};
  auto secured = ShowConnectionStatus(session, StillRunning(started, report, plan));
  if (!secured) return {.answer = ServiceAnswer::RequestFailed, .requestFailure = secured.error()};
  return {.answer = *secured ? ServiceAnswer::Protected : ServiceAnswer::NotProtected, .requestFailure = std::nullopt};
}

// The connection ends as OpenVPN's verdict and the service's answer name it
// (connection_endings): this only acts.
CommandResult Conclude(Session& session, const StartedVpn& started, const TunnelReport& report, const DnsPlan& plan) {
  const ServiceWord word = AskService(session, started, report, plan);
  const EndingRow& ending = RowOf(EndingOf(report.verdict, word.answer));
  if (ending.stopsOpenVpn) {
    if (auto stopped = StopRecorded(session); !stopped) return std::unexpected(stopped.error());
  }
  const EndingWords words = WordsOf(ending, report, word.requestFailure, session.invocationName);
  if (words.errorReport) SendErrorReport(session, *words.errorReport);
  for (const std::string& line : words.standardOutput) session.console.PrintLine(line);
  for (const std::string& line : words.standardError) session.console.Warn(line);
  return ending.exitCode;
}

// The menu asks only when the command line has not named the type.
CommandResult Connect(Session& session, const Location& location, std::optional<ConnectionType> named) {
  auto files = DownloadConfiguration(session.api, session.dataDirectory, location);
  if (!files) return std::unexpected(files.error());
  const DnsPlan dnsPlan = session.dnsHooks.Plan();
  auto connectionType = named ? Result<ConnectionType>(*named) : AskConnectionType(session.console);
  if (!connectionType) return std::unexpected(connectionType.error());
  auto configFile = PrepareConfiguration(*files, *connectionType, dnsPlan, session.ipv6Routes);
  if (!configFile) return std::unexpected(configFile.error());
  auto started = StartUnlessRunning(session, *configFile);
  if (!started) return std::unexpected(started.error());
  return Conclude(session, *started, AwaitTunnel(session, *started), dnsPlan);
}

CommandResult RunConnection(Session& session, const Destination& destination, std::optional<ConnectionType> type) {
  if (auto signedIn = SignIn(session); !signedIn) return std::unexpected(signedIn.error());
  auto location = TakeLocation(session, destination);
  if (!location) return std::unexpected(location.error());
  return Connect(session, *location, type);
}

}  // namespace

CommandResult RunWizard(Session& session, LocationSource source) {
  auto type = ConnectionTypeOption(session.arguments);
  if (!type) return std::unexpected(type.error());
  // Only MultiHop's list takes a name: `attack` keeps ignoring its words.
  const Destination destination{
      .source = source,
      .name = source == LocationSource::MultiHopList ? session.arguments.FirstOperand() : std::nullopt};
  return RunConnection(session, destination, *type);
}

CommandResult ConnectToSuggested(Session& session) { return RunWizard(session, LocationSource::Suggestion); }

CommandResult ConnectMultiHop(Session& session) { return RunWizard(session, LocationSource::MultiHopList); }

CommandResult ConnectNamed(Session& session) {
  auto type = ConnectionTypeOption(session.arguments);
  if (!type) return std::unexpected(type.error());
  const std::optional<std::string> name = session.arguments.FirstOperand();
  if (!name || name->empty()) {
    return Fail("Name the location: vanectl connect LOCATION [--tcp|--udp]; vanectl locations lists them",
                ErrorKind::Usage);
  }
  return RunConnection(session, {.source = LocationSource::List, .name = name}, type->value_or(ConnectionType::Udp));
}

}  // namespace vanectl
