// Runs whole command lines of the front end in this process, each run
// built afresh by the program's own wiring from stand-in parts: a temporary
// home as the user's, an OpenVPN program of the test's, and in-memory
// stand-ins for the service, the discovery probes, OpenVPN, the machine's
// resolver and network setup and the error reports. What outlives a run (the files in
// the home, the stand-ins' state and the service's request log) carries
// over to the next run of the same test, as it would between two runs of
// the program.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/exit_code.hpp"
#include "common/json.hpp"
#include "support/fake_transport.hpp"
#include "support/fakes.hpp"
#include "support/shipped_configuration.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {

// Failure messages name the code, not the enum's bytes.
inline void PrintTo(ExitCode code, std::ostream* out) { *out << static_cast<int>(code); }

}  // namespace vanectl

namespace vanectl::testing_support {

inline const std::vector<std::string> kGenericFailure = {"Error has occured, try to restart the app ",
                                                         "If problem persists - contact support"};
inline const std::vector<std::string> kTypeMenu = {
    "Enter a number to select the VPN connection type. For default UDP, press ENTER", "0 TCP", "1 UDP", "1 selected"};

// The lines of a dialogue, said part by part.
inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The status display of a confirmed connection whose counters cannot be
// read, and the whole dialogue of `attack` ending with it (Enter: UDP).
inline const std::vector<std::string> kConfirmedStatus = {"Connected to Ostrevane VPN", "Your new IP: 198.18.0.2",
                                                          "Detailed statistics unavailable - missing status file",
                                                          "Received/Sent: 0 B/0 B"};
inline const std::vector<std::string> kConfirmedConnection =
    Concat({kTypeMenu, {"Checking for connection status..."}, kConfirmedStatus});

// What standard error said at a connection and at `status` after it.
struct Warnings {
  std::vector<std::string> connection;
  std::vector<std::string> status;
};

struct RunOutcome {
  ExitCode exitCode = ExitCode::Success;
  std::string output;  // everything printed on standard output, in order
  std::string errors;  // standard error
  std::vector<std::string> Lines() const;
  std::vector<std::string> ErrorLines() const;
};

// A location record as the service sends it, with only the fields the
// dialogue shows.
Json LocationJson(const std::string& id, const std::string& country, const std::string& location);

// A JSON answer of the service.
FakeTransport::Answer JsonAnswer(long status, const Json& body = Json::object());

// The connection status answer: whether the traffic is protected, and the
// address the service sees.
FakeTransport::Answer ConnectionStatus(bool secured);

// The entries of a configuration archive, name and content, in order.
using ArchiveFiles = std::vector<std::pair<std::string, std::string>>;

// A location's archive as the service ships it: "<id>-tcp.ovpn" first, then
// "<id>-udp.ovpn".
ArchiveFiles ShippedArchive(const std::string& id);

class SessionFixture : public testing::Test {
 protected:
  SessionFixture();

  // One run of the program with `args` (the invocation name first, then the
  // command word) by user `uid`. Standard input holds `input` and then ends.
  // With `terminalRows` > 0 it is a terminal of that many rows instead, fed
  // `input` (whole lines) and then its end-of-file character, so a run that
  // wants more input than the test gave sees the input end rather than
  // waiting for ever.
  RunOutcome Run(const std::vector<std::string>& args, const std::string& input = "", uid_t uid = 0,
                 int terminalRows = 0);

  // The demo account, signed in: its record with the OpenVPN credentials
  // "svc-demo"/"svc-secret", the four ordinary locations (Germany Frankfurt,
  // Netherlands Amsterdam, United States New York, Japan Tokyo; marked
  // unrestricted true, false, not at all and null), the MultiHop list (one
  // location entered through Zurich), the suggested location (Frankfurt),
  // each location's archive, and a connection the service does not confirm.
  void ServeDemoAccount();
  // `locations` as the ordinary list, each with its ShippedArchive.
  void ServeLocations(const std::vector<Json>& locations);
  // Location `id`'s archive, a ZIP file of `files`.
  void ServeArchive(const std::string& id, const ArchiveFiles& files);

  // Signed in, reports refused, the demo account served with Frankfurt's
  // archive as the service ships it (a line after the credentials: the
  // hook block has its place), and the connection confirmed.
  void ServeConfirmedConnection();
  // `attack` over UDP, then `status`, each checked to succeed with the
  // dialogue of a machine where nothing is amiss: what they warned of.
  Warnings ConnectAndShowStatus();

  // The consent question answered before, reports allowed or not.
  void AgreeToReports(bool allowed);
  // Tokens stored ("demo-access-token", "demo-renew-token"), as after an
  // earlier sign-in.
  void StoreTokens();
  // The OpenVPN an earlier run started, still running or not.
  void LeaveOpenVpnRecorded(bool running);
  // The OpenVPN of the last run is gone, as after `down`.
  void EndLeftOpenVpn() { vpnProcess_.running = false; }

  std::vector<std::string> RequestLines() const { return transport_.SentLines(); }
  std::string Data(const std::string& name) const { return home_ / (".ostrevane/" + name); }

  TempDir home_;
  TempDir tools_;  // files the run reads from outside the home
  // A machine where DNS follows the tunnel through update-resolv-conf.sh and
  // resolvconf; tests change it.
  FakeResolverSetup machine_;
  // A machine without IPv6; tests give it some.
  FakeNetworkSetup network_;
  std::string openVpnProgram_;  // removed by a test to see the program missing
  Status userLookup_;           // a failure stands for a user the system does not know
  FakeTransport transport_;
  FakeTimeProbe probe_;
  FixedResolver resolver_;
  FakeVpnProcess vpnProcess_;
  FakeRunLock runLock_;
  Journal journal_;  // what the runs asked of OpenVPN and the lock
  RecordingReporter reporter_;
};

}  // namespace vanectl::testing_support
