#include "api/support/api_fixture.hpp"

#include "common/json_reader.hpp"

namespace vanectl::testing_support {

ApiFixture::ApiFixture() {
  HostSettings settings;
  settings.lookupUser = [dir = home.path()]() -> Result<UserRecord> { return UserRecord{0, dir}; };
  settings.openVPNExec = "/bin/true";
  settings.clearCommand = "true";
  auto built = OS::BuildOSManager({"vanectl"}, reporter, settings);
  if (!built) throw std::runtime_error(built.error().text());
  os = std::move(*built);
}

LocalApiService& ApiFixture::Service() {
  LocalApiService& service = LocalApiService::Shared();
  if (!serviceReset) service.Reset();
  serviceReset = true;
  return service;
}

ApiSettings ApiFixture::Settings() {
  ApiSettings settings;
  settings.baseUrl = Service().Url();
  settings.transport.caFile = Service().caFile();
  settings.transport.connectTo = Service().ConnectTo();
  settings.discovery.probe.host = "127.0.0.1";
  settings.discovery.probe.port = timeServer.port();
  settings.discovery.probe.timeout = std::chrono::milliseconds(150);
  settings.discovery.resolver = resolver;
  return settings;
}

AnyRoute& ApiFixture::Route() {
  if (!route) route = NewAnyRoute(*os);
  return *route;
}

std::string HeaderOf(const Json& request, const std::string& name) {
  std::string value = "<none>";
  for (const auto& [key, header] : request["headers"].items()) {
    if (EqualIgnoringAsciiCase(key, name)) value = header.get<std::string>();
  }
  return value;
}

std::vector<std::string> Lines(const std::vector<Json>& requests) {
  std::vector<std::string> lines;
  for (const Json& request : requests) {
    lines.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
  }
  return lines;
}

}  // namespace vanectl::testing_support
