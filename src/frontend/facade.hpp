// The front end of one run: every prompt and message of the system, and the
// one failure path through which every run that cannot go on ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/anyroute.hpp"
#include "api/api.hpp"
#include "common/error.hpp"
#include "host/error_reporter.hpp"
#include "host/os.hpp"
#include "vpn/vpn_manager.hpp"

namespace vanectl {

// What the service objects of a run touch; production values by default.
struct RunSettings {
  HostSettings host;
  ApiSettings api;
  DNSHooks hooks;
};

class Facade {
 public:
  // Builds every service object of the run. When the host manager cannot be
  // built the run ends here with that failure.
  static std::unique_ptr<Facade> NewFacade(std::vector<std::string> args, ErrorReporter& reporter,
                                           RunSettings settings = {});
  ~Facade();

  // Runs the command line: the consent question, then the command word or
  // the connection wizard. Returns only after a confirmed connection.
  void Run();

  // Commands and wizard steps.
  [[noreturn]] void Usage();
  [[noreturn]] void Version();
  void Agreement();
  void Initialize();
  void TwoFA(const Tokens& tokens);
  [[noreturn]] void Forget();
  Cluster ChooseCluster();
  Cluster QuickConnect();
  void Connect(const Cluster& cluster);
  [[noreturn]] void CheckConnectionStatus();
  [[noreturn]] void Down();

  VPNProfile& GetVPNProfile() { return vpnManager.GetVPNProfile(); }

  // Ending a run.
  void Close();
  [[noreturn]] void exit(int code);
  void check(const Status& status);
  template <class T>
  T check(Result<T> result) {
    if (!result) fail(result.error());
    return std::move(*result);
  }
  void sendAndPrint(const Error& error);

 private:
  struct Services;

  Facade(std::unique_ptr<Services> services, std::string invocationName);

  LoginResult Login();
  // The status display: an error when the status could not be obtained,
  // otherwise whether the traffic is protected.
  Result<bool> checkConnection();
  std::optional<Cluster> chooseFromList();
  [[noreturn]] void fail(const Error& error);
  void report(const Error& error);

  std::unique_ptr<Services> services_;
  OS& osManager;
  API& api;
  VPNManager& vpnManager;
  AnyRoute& ar;
  std::string invocationName_;
};

}  // namespace vanectl
