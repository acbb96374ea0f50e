// One run's requests as vanectl makes them, for instruction counts: the data
// directory, fallback state and API client built as a run builds them, the
// run's requests, the record saved, and the process ended by returning from
// main as vanectl ends. Every host name goes to the local test service;
// trust comes from a hashed roots directory, the same mechanism as the
// system's /etc/ssl/certs.
//
//   status  one connection-status request, as `vanectl status` sends it
//   attack  a signed-in `vanectl attack` up to starting OpenVPN: the account
//           record, the suggested location, its configuration archive
//           unpacked and prepared, the connection status (seven requests)
//
// Usage: api_request_driver status|attack HOME PORT ROOTS_DIR
#include <cstdio>
#include <string>
#include <string_view>

#include "api/api.hpp"
#include "api/api_fallback.hpp"
#include "api/curl_transport.hpp"
#include "api/sntp_probe.hpp"
#include "common/constants.hpp"
#include "host/network_setup.hpp"
#include "host/resolver_setup.hpp"
#include "vpn/configuration_download.hpp"
#include "vpn/configuration_preparation.hpp"
#include "vpn/dns_hooks.hpp"
#include "vpn/ipv6_routes.hpp"

namespace {

using namespace vanectl;

// Stores the pair the test service's demo account hands out, as a sign-in does.
Status SignIn(const DataDirectory& dataDirectory) {
  return dataDirectory.SaveTokens({.renewToken = "demo-renew-token", .token = "demo-access-token"});
}

Status ShowConnectionStatus(Api& api) {
  auto info = api.CheckConnectionStatus();
  if (!info) return std::unexpected(info.error());
  std::printf("ip %s secured %s\n", info->ip.c_str(), info->secured ? "true" : "false");
  return {};
}

Status ConnectToSuggested(const DataDirectory& dataDirectory, Api& api) {
  auto me = api.GetMe();
  if (!me) return std::unexpected(me.error());
  auto saved = dataDirectory.SaveCredentials(me->serviceCredentials.username, me->serviceCredentials.password);
  if (!saved) return saved;
  auto location = api.GetSuggestedLocation();
  if (!location) return std::unexpected(location.error());
  auto files = DownloadConfiguration(api, dataDirectory, *location);
  if (!files) return std::unexpected(files.error());
  const SystemResolverSetup resolverSetup;
  const SystemNetworkSetup networkSetup;
  auto configFile =
      PrepareConfiguration(*files, ConnectionType::Udp, DnsHooks(resolverSetup).Plan(), Ipv6Routes(networkSetup));
  if (!configFile) return std::unexpected(configFile.error());
  std::printf("configuration %s\n", configFile->c_str());
  return ShowConnectionStatus(api);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 5 ? argv[1] : "";
  if (kind != "status" && kind != "attack") {
    (void)std::fprintf(stderr, "usage: %s status|attack HOME PORT ROOTS_DIR\n", argv[0]);
    return 2;
  }
  DataDirectory dataDirectory(argv[2]);
  (void)dataDirectory.LoadReportConsent();
  if (!dataDirectory.CreateDirectories()) return 1;
  if (kind == "attack" && !SignIn(dataDirectory)) return 1;

  // The production base URL, sent to the local service.
  CurlTransport transport(std::string(constants::kVersion) + " " + std::string(constants::kOperatingSystem),
                          {.caFile = {}, .caPath = argv[4], .connectTo = {std::string("::127.0.0.1:") + argv[3]}});
  SntpProbe probe;
  SystemReverseResolver resolver;
  AddressDiscovery discovery(probe, resolver);
  HttpClient client(LoadApiFallback(dataDirectory), transport, discovery);
  Api api(dataDirectory, client);

  auto run = kind == "attack" ? ConnectToSuggested(dataDirectory, api) : ShowConnectionStatus(api);
  (void)SaveApiFallback(dataDirectory, client.Fallback());
  if (!run) {
    (void)std::fprintf(stderr, "%s\n", run.error().Text().c_str());
    return 1;
  }
  return 0;
}
