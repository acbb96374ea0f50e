// Everything one run of the front end works with. The objects live in the
// caller (the real ones in the program's entry, fakes in the tests) and
// outlast the run; the session only refers to them, and holds the answers
// the run has before any command starts.
#pragma once

#include <string>

#include "api/api.hpp"
#include "api/error_reporter.hpp"
#include "frontend/arguments.hpp"
#include "host/console.hpp"
#include "host/current_user.hpp"
#include "host/data_directory.hpp"
#include "host/run_lock.hpp"
#include "host/vpn_process.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/ipv6_routes.hpp"

namespace vanectl {

struct Session {
  Console& console;
  const UserRecord& user;
  const DataDirectory& dataDirectory;
  const bool reportsAllowed;  // the consent this run goes by, the question answered before it began
  Api& api;
  const DnsHooks& dnsHooks;
  const Ipv6Routes& ipv6Routes;
  VpnProcess& vpnProcess;
  RunLock& runLock;  // taken by each start and stop of OpenVPN
  ErrorReporter& reporter;
  std::string invocationName;  // as the process was started, for the messages that name it
  const Arguments& arguments;  // the words after the command word, as the command reads them
};

}  // namespace vanectl
