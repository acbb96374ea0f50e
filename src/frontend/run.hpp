// One run of the command line: the run's objects built from its parts, the
// consent question, then the command word's command or the connection
// wizard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/error_reporter.hpp"
#include "api/http_transport.hpp"
#include "api/reverse_resolver.hpp"
#include "api/time_probe.hpp"
#include "common/exit_code.hpp"
#include "host/console.hpp"
#include "host/current_user.hpp"
#include "host/data_directory.hpp"
#include "host/run_lock.hpp"
#include "host/vpn_process.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/ipv6_routes.hpp"

namespace vanectl {

// What a run works through: the program hands the real machine, the tests
// stand-ins. Both go through RunVanectl, so a test takes every step the
// program takes.
struct RunParts {
  Console& console;
  std::function<Result<UserRecord>()> lookUpUser;
  std::function<Status()> checkOpenVpnInstalled;
  HttpTransport& apiTransport;
  TimeProbe& timeProbe;
  const ReverseResolver& resolver;
  const DnsHooks& dnsHooks;
  const Ipv6Routes& ipv6Routes;
  // The OpenVPN process recorded in the user's data directory.
  std::function<VpnProcess&(const DataDirectory&)> vpnProcess;
  // The lock runs take turns by, in the same directory.
  std::function<RunLock&(const DataDirectory&)> runLock;
  ErrorReporter& reporter;
};

// `args` as main received them, the invocation name first. Any word that is
// not a command shows the help. However the run ends, the fallback state is
// saved for the next one.
ExitCode RunVanectl(const RunParts& parts, const std::vector<std::string>& args);

}  // namespace vanectl
