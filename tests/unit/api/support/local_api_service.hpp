// The local HTTPS stand-in for the service (tests/service/api_service.py),
// started once for the whole test run by tests/support/api_service_fixture.py
// (a CTest fixture). A test attaches to it, scripts its answers and reads
// the requests it recorded.
#pragma once

#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "common/unique_fd.hpp"

namespace vanectl::testing_support {

class LocalApiService {
 public:
  // Host names the service's certificate covers (besides localhost and
  // 127.0.0.1): the default base URL of the tests and a discovered one.
  static constexpr const char* kDefaultHost = "api.default.test";
  static constexpr const char* kDiscoveredHost = "api.rao.io";

  // The service whose state the fixture keeps in `dir`.
  explicit LocalApiService(std::string dir);
  LocalApiService(const LocalApiService&) = delete;
  LocalApiService& operator=(const LocalApiService&) = delete;

  // The run's service, in the directory VANECTL_API_SERVICE_DIR names, and
  // its twin whose certificate signs itself. Attaching takes the run's lock
  // until this program ends: test programs that run side by side (ctest -j)
  // would otherwise replace each other's script and request log.
  static LocalApiService& Shared();
  static LocalApiService& SelfSigned();

  int Port() const { return port_; }
  // The CA that signed the shared service's certificate.
  std::string CaFile() const { return dir_ + "/ca.crt"; }
  static std::string Url(const std::string& host = kDefaultHost);
  // Sends every host name of a request to this service.
  std::vector<std::string> ConnectTo() const;

  // Replaces the scripted answers; every key starts again at its first.
  void Script(const Json& script);
  // No scripted answers and no recorded requests.
  void Reset();
  std::vector<Json> Requests() const;

 private:
  std::string dir_;
  int port_ = -1;
  int generation_ = 0;
};

}  // namespace vanectl::testing_support
