// `connect LOCATION`, and the connection type on the command line of
// `connect`, `attack` and `multi`.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/support/session_fixture.hpp"

namespace vanectl {
namespace {

using testing_support::Concat;
using testing_support::ConnectionStatus;
using testing_support::kConfirmedConnection;
using testing_support::kConfirmedStatus;
using testing_support::SessionFixture;

// The whole output of a connection that had nothing to ask. A run that shows a menu prints more,
// which kConfirmedConnection covers.
const std::vector<std::string> kConnecting = Concat({{"Checking for connection status..."}, kConfirmedStatus});

// Consent answered, signed in to the demo account (Germany Frankfurt,
// Netherlands Amsterdam, United States New York, Japan Tokyo), the
// connection confirmed.
class NamedLocation : public SessionFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    StoreTokens();
    ServeDemoAccount();
    transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  }
  // Matches the configuration path alone, so a test can rule out a download and still leave other
  // requests open.
  bool Downloaded() const {
    return std::ranges::any_of(RequestLines(), [](const std::string& line) {
      return line.find("/v1/server/configurations/") != std::string::npos;
    });
  }
};

TEST_F(NamedLocation, ConnectsWithoutAListOrAQuestion) {
  struct Case {
    std::vector<std::string> args;
    std::string configFile;
  };
  // The rows name a location by id, by country code and by city, the last in lower case although
  // the list has Tokyo. They also show that the command word may be in capitals, that UDP is used
  // when no type is given, that an option may stand before the name, and that words after the name
  // are ignored.
  const Case cases[] = {
      {{"vanectl", "connect", "us-nyc", "--tcp"}, "configs/us-nyc/us-nyc-tcp.ovpn"},
      {{"vanectl", "CONNECT", "NL"}, "configs/nl-ams/nl-ams-udp.ovpn"},
      {{"vanectl", "connect", "--udp", "tokyo", "further", "words"}, "configs/jp-tyo/jp-tyo-udp.ovpn"},
  };
  for (const Case& c : cases) {
    // The rows share one fixture. The record must hold this row's start alone for the comparison
    // below, and the OpenVPN of the row before must be gone before the next connection.
    vpnProcess_.started.clear();
    EndLeftOpenVpn();
    auto outcome = Run(c.args);  // nothing on standard input: nothing is asked
    EXPECT_EQ(outcome.exitCode, ExitCode::Success) << c.configFile << outcome.errors;
    EXPECT_EQ(outcome.Lines(), kConnecting) << c.configFile;
    EXPECT_EQ(vpnProcess_.started, std::vector<std::string>{Data(c.configFile)});
  }
}

TEST_F(NamedLocation, AttackAndMultiTakeTheTypeFromTheCommandLine) {
  // With the type given nothing is left to ask, so the output is the short one and an empty
  // standard input is enough.
  auto attack = Run({"vanectl", "attack", "--tcp"});
  EXPECT_EQ(attack.exitCode, ExitCode::Success) << attack.errors;
  EXPECT_EQ(attack.Lines(), kConnecting);
  EXPECT_EQ(vpnProcess_.started, std::vector<std::string>{Data("configs/de-fra/de-fra-tcp.ovpn")});

  EndLeftOpenVpn();
  vpnProcess_.started.clear();
  // The name typed, ch-de, is shorter than the one in the configuration's path, ch-zrh-de.
  auto multi = Run({"vanectl", "multi", "ch-de", "--udp"});
  EXPECT_EQ(multi.exitCode, ExitCode::Success) << multi.errors;
  EXPECT_EQ(multi.Lines(), kConnecting);
  EXPECT_EQ(vpnProcess_.started, std::vector<std::string>{Data("configs/ch-zrh-de/ch-zrh-de-udp.ovpn")});

  // Without an option the menu asks, and other words are ignored as always.
  EndLeftOpenVpn();
  // The single newline answers the menu for the type. The longer expected output proves that the
  // menu was shown, and "now" and "please" change nothing.
  auto asked = Run({"vanectl", "attack", "now", "please"}, "\n");
  EXPECT_EQ(asked.exitCode, ExitCode::Success);
  EXPECT_EQ(asked.Lines(), kConfirmedConnection);
}

// Each ends on standard error with status 2, before any configuration is
// downloaded and without starting OpenVPN.
TEST_F(NamedLocation, NamesAndOptionsItCannotFollow) {
  // An empty name is treated like a missing one, the two types exclude each other in either order,
  // and a name is repeated in the message with its control characters as question marks.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"vanectl", "connect", "atlantis"}, "No location is named \"atlantis\": vanectl locations lists them"},
      {{"vanectl", "connect", "mars\x1b]0;owned\a"},
       "No location is named \"mars?]0;owned?\": vanectl locations lists them"},
      {{"vanectl", "multi", "nowhere"}, "No location is named \"nowhere\": vanectl locations lists them"},
      {{"vanectl", "connect"},
       "Name the location: vanectl connect LOCATION [--tcp|--udp]; vanectl locations lists them"},
      {{"vanectl", "connect", ""},
       "Name the location: vanectl connect LOCATION [--tcp|--udp]; vanectl locations lists them"},
      {{"vanectl", "connect", "de-fra", "--tcp", "--udp"}, "--tcp and --udp exclude each other: give one of them"},
      {{"vanectl", "attack", "--udp", "--tcp"}, "--tcp and --udp exclude each other: give one of them"},
      {{"vanectl", "attack", "--force"}, "Unknown option: --force"},
      {{"vanectl", "multi", "-x"}, "Unknown option: -x"},
      {{"vanectl", "connect", "de-fra", "--tcp=yes"}, "The option --tcp takes no value"},
  };
  for (const auto& [args, error] : cases) {
    // The newline would answer a menu shown by mistake, so such a run would go on to connect and
    // be caught by the checks after the loop.
    auto outcome = Run(args, "\n");
    EXPECT_EQ(outcome.exitCode, ExitCode::Usage) << error;
    EXPECT_EQ(outcome.ErrorLines(), std::vector<std::string>{error});
  }
  // Asked once after the loop, as the request log and the record of starts gather over all the
  // rows.
  EXPECT_FALSE(Downloaded());
  EXPECT_TRUE(vpnProcess_.started.empty());
}

TEST_F(NamedLocation, NameOfSeveralLocationsIsRefused) {
  // The two differ only in their ids, so the city fits both. The run must refuse and point to the
  // ids instead of taking the first match.
  ServeLocations({testing_support::LocationJson("a", "Germany", "Frankfurt"),
                  testing_support::LocationJson("b", "Germany", "Frankfurt")});
  auto outcome = Run({"vanectl", "connect", "frankfurt"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Usage);
  EXPECT_EQ(outcome.ErrorLines(),
            std::vector<std::string>{
                "\"frankfurt\" names several locations: give one's id, as vanectl locations lists them"});
  EXPECT_FALSE(Downloaded());
}

}  // namespace
}  // namespace vanectl
