// One `vanectl status`-equivalent request sequence, for instruction counts:
// the data directory, AnyRoute record and API client built as a run builds
// them, one connection-status request, the record saved, and the process
// ended by returning from main as `vanectl status` ends. Every host name
// goes to the local test service; trust comes from a hashed roots
// directory, the same mechanism as the system's /etc/ssl/certs.
//
// Usage: api_request_driver HOME PORT ROOTS_DIR
#include <cstdio>
#include <string>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "api/curl_transport.hpp"
#include "api/sntp_probe.hpp"
#include "common/constants.hpp"

int main(int argc, char** argv) {
  using namespace vanectl;
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: %s HOME PORT ROOTS_DIR\n", argv[0]);
    return 2;
  }
  DataDirectory dataDirectory(argv[1]);
  (void)dataDirectory.LoadUserConfig();
  dataDirectory.CreateDirectories();
  AnyRoute anyRoute(dataDirectory);

  // The production base URL, sent to the local service.
  CurlTransport transport(std::string(constants::kVersion) + " " + std::string(constants::kOperatingSystem),
                          {.caFile = {}, .caPath = argv[3], .connectTo = {std::string("::127.0.0.1:") + argv[2]}});
  SntpProbe probe;
  SystemResolver resolver;
  AddressDiscovery discovery(probe, resolver);
  HttpClient client(anyRoute, transport, discovery);
  Api api(dataDirectory, anyRoute, client);

  auto info = api.CheckConnectionStatus();
  anyRoute.SaveForNextRun();
  if (!info) {
    (void)std::fprintf(stderr, "%s\n", info.error().Text().c_str());
    return 1;
  }
  std::printf("ip %s secured %s\n", info->ip.c_str(), info->secured ? "true" : "false");
  return 0;
}
