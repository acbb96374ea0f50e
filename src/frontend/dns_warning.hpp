// A tunnel that leaves name lookups outside it leaks what the user believes
// protected, and nothing else would tell them: the update scripts fail
// silently. The warning goes to standard error, so that the dialogue stays
// what scripts reading it know.
#pragma once

#include <string>
#include <vector>

#include "common/error.hpp"
#include "frontend/session.hpp"
#include "vpn/dns_hooks.hpp"

namespace vanectl {

// The lines that name why lookups bypass the tunnel and how to fix it; none
// for DnsGap::None. `plan` names the script, `device` the tunnel.
std::vector<std::string> DnsWarning(DnsGap gap, const DnsPlan& plan, const std::string& device);

// Why lookups do not follow the tunnel on `device`, whose configuration
// `plan` hooked; when the device could not be told, only what the
// machine's setup already shows.
DnsGap FindDnsGap(const Session& session, const Result<std::string>& device, const DnsPlan& plan);

// Warns when lookups do not follow the tunnel on `device`, whose
// configuration `plan` hooked. When the tunnel's device could not be told,
// only what the machine's setup already shows counts.
void WarnWhenDnsBypassesTunnel(Session& session, const Result<std::string>& device, const DnsPlan& plan);

}  // namespace vanectl
