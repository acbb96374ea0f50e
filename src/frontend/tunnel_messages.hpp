// OpenVPN's word on its tunnel in the user's words: what it is doing while
// the run waits, why a connection failed and what to do about it, and why a
// running OpenVPN has no tunnel. All of it goes to standard error, so that
// the dialogue stays what scripts reading it know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "host/tunnel_report.hpp"

namespace vanectl {

// What OpenVPN is doing at this step ("waiting for the VPN server's answer").
std::string_view PhaseText(TunnelPhase phase);

// The progress line of a step, shown while a run waits on a terminal.
std::string ProgressLine(TunnelPhase phase);

// Why the tunnel `report` speaks of did not come up, and what to do:
// `invocationName` is how the user runs us. None when it came up.
std::vector<std::string> TunnelFailure(const TunnelReport& report, const std::string& invocationName);

// The tunnel came up, but the service does not see the traffic in it.
std::vector<std::string> TrafficNotSeen();

// The tunnel came up, but the status request failed for `reason`: what
// happened, and what to do.
std::vector<std::string> ServiceNotAsked(const Error& reason);

// Why a running OpenVPN has no tunnel, and what to do; none when its tunnel
// is up or it could not be asked.
std::vector<std::string> TunnelNotUp(const TunnelReport& report, const std::string& invocationName);

// The one line after a confirmed connection whose start had errors; none otherwise.
std::vector<std::string> UpWithErrors(const TunnelReport& report);

}  // namespace vanectl
