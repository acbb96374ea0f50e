// The local HTTPS stand-in for the service (tests/service/api_service.py),
// started once for the whole test run by tests/support/api_service_fixture.py
// (a CTest fixture). A test attaches to it, scripts its answers and reads
// the requests it recorded.
#pragma once

#include <cstddef>
#include <ostream>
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

  // Certificates the service can present, all for the same names: the one
  // it starts with, the same CA's with a new key, the same CA's expired one,
  // another CA's and one that signs itself.
  enum class Certificate { Issued, Renewed, Expired, ForeignCa, SelfSigned };

  // The service's TLS. Any change starts a new TLS context, as a server
  // reload does: the session tickets it issued before are refused.
  struct Tls {
    Certificate certificate = Certificate::Issued;
    // TLS 1.2 at most: there the client holds the session before it checks
    // the certificate's names, while TLS 1.3 hands tickets over afterwards.
    bool upToTls12 = false;
    // A new value alone replaces the session-ticket keys.
    int ticketKeys = 0;
    bool operator==(const Tls&) const = default;
  };

  // How the service's connections end: kept open between requests, as
  // HTTP/1.1 servers do, or closed after every answer, said in a
  // "Connection: close" header or not.
  enum class ConnectionEnd { Kept, Announced, Silent };

  // One TLS handshake the service completed.
  struct Handshake {
    std::string serverName;  // the name the client asked for; empty for none
    bool resumed = false;    // it took up the session of an earlier handshake
    bool operator==(const Handshake&) const = default;
    friend void PrintTo(const Handshake& handshake, std::ostream* out) {
      *out << (handshake.resumed ? "resumed " : "full ") << handshake.serverName;
    }
  };

  // The run's service, in the directory VANECTL_API_SERVICE_DIR names.
  // Attaching takes the run's lock until this program ends: test programs
  // that run side by side (ctest -j) would otherwise replace each other's
  // script and logs.
  static LocalApiService& Shared();

  int Port() const { return port_; }
  // The CA that signed the shared service's certificate.
  std::string CaFile() const { return dir_ + "/ca.crt"; }
  static std::string Url(const std::string& host = kDefaultHost);
  // Sends every host name of a request to this service.
  std::vector<std::string> ConnectTo() const;

  // Replaces the scripted answers; every key starts again at its first.
  void Script(const Json& script);
  // From the next connection on; the scripted answers stay.
  void Present(const Tls& tls);
  // From the next answer on; the scripted answers stay.
  void EndConnections(ConnectionEnd end);
  // No scripted answers, the TLS it started with, connections kept, no
  // recorded requests and handshakes.
  void Reset();
  // Each with the number of the connection it came on, "connection".
  std::vector<Json> Requests() const;
  // The handshakes since the last Reset, once at least `count` are recorded
  // (or a few seconds passed): the service records a handshake the client
  // ends as soon as it completes only while the client may already be done.
  std::vector<Handshake> Handshakes(std::size_t count = 0) const;

 private:
  std::string dir_;
  int port_ = -1;
  int generation_ = 0;
  Json script_ = Json::object();
  Tls tls_;
  ConnectionEnd connectionEnd_ = ConnectionEnd::Kept;
};

}  // namespace vanectl::testing_support
