#include "frontend/production.hpp"

#include <optional>

#include "api/curl_transport.hpp"
#include "api/sentry_reporter.hpp"
#include "api/sntp_probe.hpp"
#include "common/constants.hpp"
#include "frontend/run.hpp"
#include "host/network_setup.hpp"
#include "host/openvpn_process.hpp"
#include "host/resolver_setup.hpp"
#include "host/run_lock.hpp"

namespace vanectl {

namespace c = constants;

ExitCode RunInstalledVanectl(const std::vector<std::string>& args) {
  Console console;
  CurlTransport apiTransport(std::string(c::kVersion) + " " + std::string(c::kOperatingSystem));
  SntpProbe probe;
  SystemReverseResolver reverseResolver;
  const SystemResolverSetup resolverSetup;
  const DnsHooks dnsHooks(resolverSetup);
  const SystemNetworkSetup networkSetup;
  const Ipv6Routes ipv6Routes(networkSetup);
  std::optional<OpenVpnProcess> openVpn;
  std::optional<FileRunLock> runLock;
  CurlTransport reportTransport(c::kVersion);
  SentryReporter reporter(reportTransport);
  const RunParts parts{.console = console,
                       .lookUpUser = LookUpRealUser,
                       .checkOpenVpnInstalled = [] { return CheckOpenVpnInstalled(); },
                       .apiTransport = apiTransport,
                       .timeProbe = probe,
                       .resolver = reverseResolver,
                       .dnsHooks = dnsHooks,
                       .ipv6Routes = ipv6Routes,
                       .vpnProcess = [&](const DataDirectory& dataDirectory) -> VpnProcess& {
                         return openVpn.emplace(OpenVpnFiles{.credentialsFile = dataDirectory.CredentialsFile(),
                                                             .pidFile = dataDirectory.PidFile(),
                                                             .managementSocket = dataDirectory.ManagementSocket(),
                                                             .tunnelDeviceFile = dataDirectory.TunnelDeviceFile()});
                       },
                       .runLock = [&](const DataDirectory& dataDirectory) -> RunLock& {
                         return runLock.emplace(dataDirectory.LockFile());
                       },
                       .reporter = reporter};
  return RunVanectl(parts, args);
}

}  // namespace vanectl
