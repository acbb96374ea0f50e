// Runs whole command lines of the front end in a child process, as the
// binary would, against the local API service, a local time server, a fake
// OpenVPN program and a temporary home; collects what was printed, the exit
// code and the error reports sent.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "api/support/api_fixture.hpp"
#include "frontend/facade.hpp"

namespace vanectl::testing_support {

// The exit status a shell sees for an exit code.
constexpr int Shell(int code) { return code % 256; }

inline const std::vector<std::string> kGenericFailure = {"Error has occured, try to restart the app ",
                                                         "If problem persists - contact support"};

struct RunOutcome {
  int exitCode = -1;
  std::string output;
  std::vector<std::string> lines() const;
};

class FacadeFixture : public testing::Test {
 protected:
  FacadeFixture();
  ~FacadeFixture() override;

  // Runs the front end with `args` (the invocation name first) and
  // standard input holding `input`, then ending. With `terminalRows` > 0
  // standard input is a terminal of that many rows instead, fed `input`.
  RunOutcome Run(std::vector<std::string> args, const std::string& input = "", uid_t uid = 0,
                 int terminalRows = 0);

  RunSettings Settings(uid_t uid);
  LocalApiService& Service();
  std::vector<std::string> RequestLines();

  // Consent answered, reports allowed or not.
  void AgreeToReports(bool allowed);
  void SignIn();  // tokens stored, as after an earlier sign-in
  // Starts the fake OpenVPN as the system would have and records its pid.
  pid_t StartRecordedOpenVPN();
  bool Alive(pid_t pid);
  // Ends the OpenVPN the last run left behind and reaps it.
  void StopLeftOpenVPN();
  // Reads the error reports the run sent.
  std::vector<std::string> Reports();

  std::string Data(const std::string& name) const { return home / (".ostrevane/" + name); }

  TempDir home;
  TempDir tools;
  SntpResponder timeServer;
  std::shared_ptr<FixedResolver> resolver = std::make_shared<FixedResolver>();
  std::string openvpn;
  std::string statusFile;
  std::string updateScript;
  std::vector<pid_t> started;
};

}  // namespace vanectl::testing_support
