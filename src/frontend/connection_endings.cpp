#include "frontend/connection_endings.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "frontend/tunnel_messages.hpp"

namespace vanectl {

namespace {

using enum ConnectionEnding;

// Only an interruption keeps the service from its word: the user asked the
// run to end. A tunnel that did not come up is still confirmed when the
// service sees the traffic come through the VPN.
// clang-format off
constexpr auto kVerdicts = std::to_array<VerdictRow>({
    // OpenVPN's verdict                asks   runs on  not protected       request failed
    {TunnelVerdict::Up,                 true,  true,    NotProtected,       StatusRequestFailed},
    {TunnelVerdict::UpWithErrors,       true,  true,    NotProtected,       StatusRequestFailed},
    {TunnelVerdict::CredentialsRefused, true,  false,   CredentialsRefused, CredentialsRefused},
    {TunnelVerdict::Fatal,              true,  false,   OpenVpnFatal,       OpenVpnFatal},
    {TunnelVerdict::NoTunnelDevice,     true,  false,   NoTunnelDevice,     NoTunnelDevice},
    {TunnelVerdict::Ended,              true,  false,   OpenVpnEnded,       OpenVpnEnded},
    {TunnelVerdict::NotUp,              true,  true,    NotUpInTime,        NotUpInTime},
    {TunnelVerdict::StateUnknown,       true,  true,    TunnelStateUnknown, TunnelStateUnknown},
    {TunnelVerdict::Interrupted,        false, true,    Interrupted,        Interrupted},
    {TunnelVerdict::NotStarted,         true,  false,   OpenVpnNotStarted,  OpenVpnNotStarted},
});

// A connection the service does not confirm is stopped again and ends with
// 999; of its causes only the status request's own failure goes to the
// error reports. An interruption adds nothing to the dialogue: the user
// ended it.
constexpr auto kEndings = std::to_array<EndingRow>({
    // ending             stops  unable  standard error                exit code                   reported
    {Protected,           false, false,  Explanation::StartErrors,     ExitCode::Success,          false},
    {NotProtected,        true,  true,   Explanation::TrafficNotSeen,  ExitCode::ConnectionFailed, false},
    {StatusRequestFailed, true,  true,   Explanation::ServiceNotAsked, ExitCode::ConnectionFailed, true},
    {Interrupted,         true,  false,  Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {CredentialsRefused,  true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {OpenVpnFatal,        true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {NoTunnelDevice,      true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {OpenVpnEnded,        true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {NotUpInTime,         true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {TunnelStateUnknown,  true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
    {OpenVpnNotStarted,   true,  true,   Explanation::TunnelFailure,   ExitCode::ConnectionFailed, false},
});
// clang-format on

constexpr std::string_view kUnableToConnect = "Was unable to connect to VPN server. Please try another server.";

std::vector<std::string> LinesOf(Explanation explanation, const TunnelReport& report,
                                 const std::optional<Error>& statusFailure, const std::string& invocationName) {
  switch (explanation) {
    case Explanation::StartErrors: return UpWithErrors(report);
    case Explanation::TunnelFailure: return TunnelFailure(report, invocationName);
    case Explanation::TrafficNotSeen: return TrafficNotSeen();
    case Explanation::ServiceNotAsked:
      return statusFailure ? ServiceNotAsked(*statusFailure) : std::vector<std::string>{};
  }
  return {};
}

}  // namespace

const VerdictRow& RowOf(TunnelVerdict verdict) { return *std::ranges::find(kVerdicts, verdict, &VerdictRow::verdict); }

const EndingRow& RowOf(ConnectionEnding ending) { return *std::ranges::find(kEndings, ending, &EndingRow::ending); }

ConnectionEnding EndingOf(TunnelVerdict verdict, ServiceAnswer answer) {
  const VerdictRow& row = RowOf(verdict);
  switch (answer) {
    case ServiceAnswer::Protected: return Protected;
    case ServiceAnswer::RequestFailed: return row.unanswered;
    case ServiceAnswer::NotProtected:
    case ServiceAnswer::NotAsked: return row.unconfirmed;
  }
  return row.unconfirmed;
}

EndingWords WordsOf(const EndingRow& ending, const TunnelReport& report, const std::optional<Error>& statusFailure,
                    const std::string& invocationName) {
  EndingWords words{.standardOutput = {},
                    .standardError = LinesOf(ending.standardError, report, statusFailure, invocationName),
                    .errorReport = std::nullopt};
  if (ending.saysUnableToConnect) words.standardOutput.emplace_back(kUnableToConnect);
  if (ending.sendsErrorReport && !words.standardError.empty()) words.errorReport = Error(words.standardError.front());
  return words;
}

}  // namespace vanectl
