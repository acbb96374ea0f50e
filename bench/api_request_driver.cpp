// One `vanectl status`-equivalent request sequence, for instruction counts:
// host manager, AnyRoute record and API client built as a run builds them,
// one connection-status request, the record saved and the process ended
// through OS::Exit as `vanectl status` ends it. Every host name goes to
// the local test service; trust comes from a hashed roots directory, the
// same mechanism as the system's /etc/ssl/certs.
//
// Usage: api_request_driver HOME PORT ROOTS_DIR
#include <cstdio>
#include <string>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "host/os.hpp"

namespace {

class NoReports final : public vanectl::ErrorReporter {
 public:
  void Configure(const vanectl::ReportSettings&) override {}
  void Send(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOME PORT ROOTS_DIR\n", argv[0]);
    return 2;
  }
  const std::string home = argv[1];
  NoReports reporter;
  vanectl::HostSettings host;
  host.lookupUser = [home]() -> vanectl::Result<vanectl::UserRecord> { return vanectl::UserRecord{0, home}; };
  host.openVPNExec = "/bin/true";
  auto os = vanectl::OS::BuildOSManager({"vanectl", "status"}, reporter, host);
  if (!os) {
    std::fprintf(stderr, "%s\n", os.error().text().c_str());
    return 1;
  }
  auto ar = vanectl::NewAnyRoute(**os);

  vanectl::ApiSettings settings;  // production base URL, sent to the local service
  settings.transport.caPath = argv[3];
  settings.transport.connectTo = {std::string("::127.0.0.1:") + argv[2]};
  auto api = vanectl::NewAPI(**os, *ar, settings);

  auto info = api->CheckConnectionStatus();
  ar->Close();
  if (!info) {
    std::fprintf(stderr, "%s\n", info.error().text().c_str());
    return 1;
  }
  std::printf("ip %s secured %s\n", info->ip.c_str(), info->secured ? "true" : "false");
  std::fflush(stdout);
  (*os)->Exit(0);
}
