// Every way a connection attempt ends, and what the run does at each: the
// one place that decides it. OpenVPN's verdict says whether the service is
// asked; the verdict and the service's answer name the ending; the ending
// says whether OpenVPN is stopped, what each stream reads, the exit code
// and whether an error report goes out. The wizard looks the ending up and
// acts on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/exit_code.hpp"
#include "host/tunnel_report.hpp"

namespace vanectl {

// What the service said when asked whether this machine's traffic goes
// through the VPN.
enum class ServiceAnswer {
  NotAsked,
  Protected,
  NotProtected,
  RequestFailed,  // the status request itself failed: the service said nothing
};

enum class ConnectionEnding {
  Protected,            // the service sees the traffic come through the VPN
  NotProtected,         // the tunnel came up, but the service does not see the traffic in it
  StatusRequestFailed,  // the tunnel came up, but the service could not be asked
  Interrupted,          // the user ended the run (Ctrl-C) before the tunnel was up
  // The tunnel did not come up, and the service does not say otherwise:
  // OpenVPN's verdict says why.
  CredentialsRefused,
  OpenVpnFatal,
  NoTunnelDevice,
  OpenVpnEnded,
  NotUpInTime,
  TunnelStateUnknown,
  OpenVpnNotStarted,
};

// What OpenVPN's verdict leaves to the service.
struct VerdictRow {
  TunnelVerdict verdict;
  bool asksService;              // the service's "protected" confirms the connection, whatever OpenVPN said
  bool openVpnRunsOn;            // OpenVPN still runs, so the status display checks what bypasses its tunnel
  ConnectionEnding unconfirmed;  // the ending when the service says "not protected", or is not asked
  ConnectionEnding unanswered;   // the ending when the status request fails
};

// What standard error says at the ending.
enum class Explanation {
  StartErrors,      // that OpenVPN's start had errors, when it had
  TunnelFailure,    // why the tunnel did not come up, in the words of OpenVPN's verdict
  TrafficNotSeen,   // that the service does not see the traffic in the tunnel
  ServiceNotAsked,  // that the service could not be asked, and why
};

struct EndingRow {
  ConnectionEnding ending;
  bool stopsOpenVpn;
  // Standard output ends with "Was unable to connect to VPN server. Please
  // try another server.", after the status display's own lines.
  bool saysUnableToConnect;
  Explanation standardError;
  ExitCode exitCode;
  bool sendsErrorReport;  // when the user allows reports
};

const VerdictRow& RowOf(TunnelVerdict verdict);
const EndingRow& RowOf(ConnectionEnding ending);

ConnectionEnding EndingOf(TunnelVerdict verdict, ServiceAnswer answer);

// What an ending prints and reports. `statusFailure` is why the status
// request failed, when it did; `invocationName` is how the user runs us.
struct EndingWords {
  std::vector<std::string> standardOutput;
  std::vector<std::string> standardError;
  std::optional<Error> errorReport;  // what standard error says happened
};

EndingWords WordsOf(const EndingRow& ending, const TunnelReport& report, const std::optional<Error>& statusFailure,
                    const std::string& invocationName);

}  // namespace vanectl
