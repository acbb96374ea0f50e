#include "frontend/production.hpp"

#include "api/curl_transport.hpp"
#include "api/sentry_reporter.hpp"
#include "api/sntp_probe.hpp"
#include "common/constants.hpp"
#include "frontend/failure_path.hpp"
#include "frontend/run.hpp"
#include "host/openvpn_process.hpp"

namespace vanectl {

namespace c = constants;

ExitCode RunVanectl(const std::vector<std::string>& args) {
  Console console;
  // Failures before the consent record is read are printed, never reported,
  // and leave nothing to save.
  auto user = LookUpRealUser();
  if (!user) return PrintFailure(console, user.error());
  if (auto installed = CheckOpenVpnInstalled(); !installed) return PrintFailure(console, installed.error());

  DataDirectory dataDirectory(user->home);
  UserConfig consent = dataDirectory.LoadUserConfig();
  dataDirectory.CreateDirectories();
  AnyRoute anyRoute(dataDirectory);

  CurlTransport apiTransport(std::string(c::kVersion) + " " + std::string(c::kOperatingSystem));
  SntpProbe probe;
  SystemResolver resolver;
  AddressDiscovery discovery(probe, resolver);
  HttpClient client(anyRoute, apiTransport, discovery);
  Api api(dataDirectory, anyRoute, client);

  VpnProfile profile;
  VpnManager vpnManager(dataDirectory, api, anyRoute, profile);
  OpenVpnProcess vpnProcess({.credentialsFile = dataDirectory.CredentialsFile(), .pidFile = dataDirectory.PidFile()});
  CurlTransport reportTransport(c::kVersion);
  SentryReporter reporter(reportTransport);

  Session session{.console = console,
                  .user = *user,
                  .dataDirectory = dataDirectory,
                  .consent = consent,
                  .anyRoute = anyRoute,
                  .api = api,
                  .vpnManager = vpnManager,
                  .profile = profile,
                  .vpnProcess = vpnProcess,
                  .reporter = reporter,
                  .invocationName = args.empty() ? std::string(c::kDefaultInvocationName) : args.front()};
  return RunCommandLine(session, args.size() > 1 ? std::optional<std::string_view>(args[1]) : std::nullopt);
}

}  // namespace vanectl
