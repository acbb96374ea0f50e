// The local HTTPS stand-in for the service (tests/service/api_service.py),
// run as a child process with a throwaway CA. Tests script its answers and
// read the requests it recorded.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json_codec.hpp"
#include "support/child_service.hpp"
#include "support/temp_dir.hpp"

namespace vanectl::testing_support {

class LocalApiService {
 public:
  // Host names the service's certificate covers (besides localhost and
  // 127.0.0.1): the default base URL of the tests and a discovered one.
  static constexpr const char* kDefaultHost = "api.default.test";
  static constexpr const char* kDiscoveredHost = "api.rao.io";

  enum class Certificate { SignedByTestCa, SelfSigned };

  explicit LocalApiService(Certificate certificate = Certificate::SignedByTestCa,
                           std::vector<std::string> extraArgs = {});
  ~LocalApiService();
  LocalApiService(const LocalApiService&) = delete;
  LocalApiService& operator=(const LocalApiService&) = delete;

  // One service for the whole test program, started on first use.
  static LocalApiService& Shared();

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  std::string Url(const std::string& host = kDefaultHost) const;
  // Sends every host name of a request to this service.
  std::vector<std::string> ConnectTo() const;

  // Replaces the scripted answers; every key starts again at its first.
  void Script(const Json& script);
  // No scripted answers and no recorded requests.
  void Reset();
  std::vector<Json> Requests() const;

 private:
  TempDir dir_;
  std::string caFile_;
  std::unique_ptr<ChildService> process_;
  int port_ = -1;
  int generation_ = 0;
};

}  // namespace vanectl::testing_support
