// The connection wizard and the status display, run as whole command lines.
#include <gtest/gtest.h>

#include "frontend/facade_fixture.hpp"
#include "support/zip_builder.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::FacadeFixture;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_support::ZipBuilder;
using testing_support::kGenericFailure;
using testing_support::Shell;

const std::vector<std::string> kTypeMenu = {
    "Enter a number to select the VPN connection type. For default UDP, press ENTER", "0 TCP", "1 UDP",
    "1 selected"};

Json Answer(int status, Json body = Json::object()) { return Json{{"status", status}, {"body", std::move(body)}}; }
Json Secured(bool secured) { return Answer(200, {{"secured", secured}, {"ip", "198.18.0.2"}}); }

Json Location(const std::string& id, const std::string& country, const std::string& location) {
  return {{"id", id}, {"connectionName", id}, {"country", country}, {"location", location}};
}

std::string ShippedConfig(const std::string& proto) {
  return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
         "remote-cert-tls server\nverb 3\n";
}

class Wizard : public FacadeFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    SignIn();
  }
  // Every script also serves location "a" with a list of its own and an
  // archive as the service ships it: TCP first, then UDP.
  void Script(Json script) {
    const std::string archive = tools / "a.zip";
    ZipBuilder().File("a-tcp.ovpn", ShippedConfig("tcp")).File("a-udp.ovpn", ShippedConfig("udp")).Write(archive);
    if (!script.contains("GET /v1/server/clusters/generic")) {
      script["GET /v1/server/clusters/generic"] = Answer(200, Json::array({Location("a", "A", "a")}));
    }
    script["GET /v1/server/configurations/a"] = Json{{"status", 200}, {"body_file", archive}};
    Service().Script(script);
  }
  std::string HookedConfig(const std::string& proto) {
    return "client\ndev tun\nproto " + proto + "\nremote 127.0.0.1 1194\nnobind\nauth-user-pass\n" +
           "remote-cert-tls server\nscript-security 2\nup " + updateScript + "\ndown " + updateScript +
           "\ndown-pre\n\nverb 3\n";
  }
  std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

TEST_F(Wizard, ConnectsToTheChosenLocation) {
  Service().Script({{"GET /v1/server/user", Secured(true)}});  // the service's own four locations
  WriteFile(statusFile, "TITLE\nTUN/TAP read bytes,1234567\nTUN/TAP write bytes,9950\n");
  // No terminal: the page prompt stands before every location.
  auto outcome = Run({"vanectl"}, "\n\n\n\n1\n0\n");
  EXPECT_EQ(outcome.exitCode, 0);
  std::string pages = "press enter for next page";
  EXPECT_EQ(outcome.lines(),
            Concat({{"", pages + "0 Germany Frankfurt", pages + "1 Netherlands Amsterdam",
                     pages + "2 United States New York", pages + "3 Japan Tokyo",
                     "Enter a number to select the location"},
                    kTypeMenu,
                    {"Checking for connection status...", "Connected to Ostrevane VPN", "Your new IP: 198.18.0.2",
                     "Received/Sent: 10 kB/1.2 MB"}}));
  EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "svc-demo\nsvc-secret\n");
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), 0600);
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);
  // TCP was chosen: the first file of the archive, with the hook block.
  EXPECT_EQ(ReadFile(Data("configs/nl-ams-tcp.ovpn")),
            "client\ndev tun\nproto tcp\nremote 127.0.0.1 1194\nauth-user-pass\n");
  std::string pid = ReadFile(Data("run/vanectl.pid"));
  EXPECT_TRUE(Alive(std::stoi(pid)));
  EXPECT_EQ(pid.find('\n'), std::string::npos);
}

TEST_F(Wizard, HookBlockGoesIntoTheChosenConfigurationOnly) {
  Script({{"GET /v1/server/user", Secured(true)}});
  Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(ReadFile(Data("configs/a-udp.ovpn")), HookedConfig("udp"));
  EXPECT_EQ(ReadFile(Data("configs/a-tcp.ovpn")), ShippedConfig("tcp"));
  EXPECT_EQ(ModeOf(Data("tmp/a.zip")), 0600);
}

TEST_F(Wizard, ConfigurationThatRunsItsOwnScriptsIsRefused) {
  const std::string archive = tools / "evil.zip";
  ZipBuilder().File("evil-tcp.ovpn", ShippedConfig("tcp")).File("evil-udp.ovpn", ShippedConfig("udp") + "up /tmp/x\n").Write(archive);
  Service().Script({{"GET /v1/server/user", Secured(true)},
                    {"GET /v1/server/clusters/generic", Answer(200, Json::array({Location("evil", "E", "e")}))},
                    {"GET /v1/server/configurations/evil", Json{{"status", 200}, {"body_file", archive}}}});
  auto outcome = Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, Shell(678));
  EXPECT_EQ(ModeOf(Data("run/vanectl.pid")), -1);  // OpenVPN never started
}

TEST_F(Wizard, PagesByTheTerminalsRows) {
  Script({{"GET /v1/server/user", Secured(true)},
          {"GET /v1/server/clusters/generic",
           Answer(200, Json::array({Location("a", "A", "a"), Location("b", "B", "b"), Location("c", "C", "c")}))}});
  auto outcome = Run({"vanectl"}, "\n2\n\n", 0, /*terminalRows=*/2);
  auto lines = outcome.lines();
  ASSERT_GE(lines.size(), 5u) << outcome.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"", "0 A a", "press enter for next page1 B b", "2 C c",
                                      "Enter a number to select the location"}));
}

TEST_F(Wizard, AnswerOutsideTheListStartsTheChoiceOver) {
  Script({{"GET /v1/server/user", Secured(true)}});
  // A list length, a negative number, a word and an overflow, then 0.
  auto outcome = Run({"vanectl"}, "\n1\n\n-1\n\nabc\n\n99999999999999999999\n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  int lists = 0;
  for (const std::string& line : RequestLines()) lists += line == "GET /v1/server/clusters/generic";
  EXPECT_EQ(lists, 2 * 5);  // five rounds, each an authorized read of two requests
}

TEST_F(Wizard, RestOfTheAnswerLineGoesToTheNextPrompt) {
  Script({{"GET /v1/server/user", Secured(true)}});
  Run({"vanectl"}, "\n0 0\n");  // "0" picks the location, the second "0" TCP
  EXPECT_EQ(ReadFile(Data("configs/a-tcp.ovpn")), HookedConfig("tcp"));
}

TEST_F(Wizard, ConnectionTypeAnswers) {
  Script({{"GET /v1/server/user", Secured(true)}});
  const std::pair<const char*, const char*> answers[] = {
      {"\n", "udp"}, {"udp\n", "udp"}, {"2\n", "udp"}, {"0\r\n", "udp"}, {"", "udp"},
      {"0\n", "tcp"}, {"00\n", "tcp"}, {"-0\n", "tcp"}, {"+0\n", "tcp"}};
  for (const auto& [answer, proto] : answers) {
    auto outcome = Run({"vanectl"}, std::string("\n0\n") + answer);
    EXPECT_EQ(outcome.exitCode, 0) << answer;
    EXPECT_EQ(ReadFile(Data("configs/a-" + std::string(proto) + ".ovpn")), HookedConfig(proto)) << answer;
    StopLeftOpenVPN();
  }
}

TEST_F(Wizard, UnconfirmedConnectionIsStoppedAgain) {
  Script({{"GET /v1/server/user", Secured(false)}});
  auto outcome = Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, 0);
  auto lines = outcome.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Checking for connection status...", "Not connected to Ostrevane VPN",
                                      "Was unable to connect to VPN server. Please try another server."}));
  EXPECT_FALSE(Alive(std::stoi(ReadFile(Data("run/vanectl.pid")))));
}

TEST_F(Wizard, AttackTakesTheSuggestedLocationWithoutAList) {
  Service().Script({{"GET /v1/server/user", Secured(true)}, {"GET /v1/server/suggest", Answer(200, Location("s", "S", "s"))}});
  auto outcome = Run({"vanectl", "ATTACK", "ignored"}, "\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.lines().front(), kTypeMenu.front());
  EXPECT_NE(ModeOf(Data("configs/s-udp.ovpn")), -1);
  for (const std::string& line : RequestLines()) EXPECT_EQ(line.find("/v1/server/clusters"), std::string::npos);
}

TEST_F(Wizard, MultiDownloadsTheTransitClustersArchive) {
  Service().Script({{"GET /v1/server/user", Secured(true)}});
  auto outcome = Run({"vanectl", "multi"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_NE(ModeOf(Data("tmp/ch-zrh-de.zip")), -1);
  EXPECT_NE(ModeOf(Data("configs/ch-zrh-de-udp.ovpn")), -1);
}

TEST_F(Wizard, MultiHopIsRefusedWhileTheFallbackIsOn) {
  ::mkdir(Data("connectivity").c_str(), 0700);
  WriteFile(Data("connectivity/status.json"), R"({"on":true})");
  Service().Script({{"GET /v1/server/user", Secured(true)}});
  auto outcome = Run({"vanectl", "multi"}, "\n\n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  auto lines = outcome.lines();
  EXPECT_EQ(lines.front(), "No MultiHop servers are currently available. (Press ENTER to continue)");
  // Only the locations marked unrestricted (true or false) are offered.
  EXPECT_EQ(lines[2], "press enter for next page0 Germany Frankfurt");
  EXPECT_EQ(lines[3], "press enter for next page1 Netherlands Amsterdam");
  EXPECT_EQ(lines[4], "Enter a number to select the location");
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")), "{}");  // not restricted: On is cleared
}

TEST_F(Wizard, RunsThatCanNeverChooseEndThroughTheFailurePath) {
  Script({{"GET /v1/server/clusters/generic", Answer(200, Json::array())}});
  auto empty = Run({"vanectl"}, "");
  EXPECT_EQ(empty.exitCode, Shell(678));
  EXPECT_EQ(empty.lines(), std::vector<std::string>{"No locations are available at the moment, please try again later"});

  Script(Json::object());
  auto ended = Run({"vanectl"}, "\n");
  EXPECT_EQ(ended.exitCode, Shell(678));
  EXPECT_EQ(ended.lines().back(), "No location was chosen: the input has ended");
}

TEST_F(Wizard, SecondRunWhileConnectedIsRefused) {
  StartRecordedOpenVPN();
  struct Case {
    bool secured;
    std::vector<std::string> args;
    std::string first;
    std::string last;
  };
  const std::string running = "VPN process is running. To turn it off, enter the down argument: ";
  const Case cases[] = {
      {true, {"./vanectl"}, "Connected to Ostrevane VPN", running + "./vanectl down"},
      {false, {"./vanectl", "attack"}, "Not connected to Ostrevane VPN", running + "./vanectl down"},
      {false, {}, "Not connected to Ostrevane VPN", running + "vanectl down"},  // no invocation name at all
  };
  for (const Case& c : cases) {
    Script({{"GET /v1/server/user", Secured(c.secured)}});
    auto outcome = Run(c.args);
    EXPECT_EQ(outcome.exitCode, Shell(777));
    std::vector<std::string> lines = outcome.lines();
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
  }
  EXPECT_EQ(RequestLines(), std::vector<std::string>(3, "GET /v1/server/user"));
}

TEST_F(Wizard, RecordedProcessThatIsGoneDoesNotBlockANewConnection) {
  pid_t gone = StartRecordedOpenVPN();
  ::kill(gone, SIGKILL);
  while (Alive(gone)) {
  }
  Script({{"GET /v1/server/user", Secured(true)}});
  EXPECT_EQ(Run({"vanectl"}, "\n0\n\n").exitCode, 0);
}

TEST_F(Wizard, NonRootIsRefusedBeforeAnyRequest) {
  auto outcome = Run({"vanectl"}, "", 1000);
  EXPECT_EQ(outcome.exitCode, Shell(666));
  EXPECT_EQ(outcome.lines(), std::vector<std::string>{"Ostrevane requires root privileges, please use sudo!"});
  EXPECT_TRUE(RequestLines().empty());
}

class SignIn : public Wizard {
 protected:
  void SetUp() override { AgreeToReports(true); }
};

TEST_F(SignIn, FirstRunAsksForEmailPasswordAndCode) {
  Script({{"POST /v1/auth/login", Answer(423, {{"token", "t1"}, {"renewToken", "r1"}})},
          {"POST /v1/auth/activate", Answer(204)},
          {"GET /v1/server/user", Secured(true)}});
  auto outcome = Run({"vanectl"}, "  ann@example.com \n 123456 \n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(outcome.lines().front(),
            "Enter Ostrevane account email: Enter Ostrevane account Password: ");
  EXPECT_EQ(outcome.lines()[1], "Enter your 2FA code: ");
  auto requests = Service().Requests();
  EXPECT_EQ(requests[0]["body"], R"({"username":"ann@example.com","password":""})");
  EXPECT_EQ(requests[1]["body"], R"({"otp":"123456"})");
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "t1\nr1\n");
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), 0600);
}

TEST_F(SignIn, WrongPasswordShowsGenericLinesAndReportsTheCause) {
  Script({{"POST /v1/auth/login", Answer(401)}});
  auto outcome = Run({"vanectl"}, "ann@example.com\n");
  EXPECT_EQ(outcome.exitCode, Shell(678));
  std::vector<std::string> expected{"Enter Ostrevane account email: Enter Ostrevane account Password: " +
                                    kGenericFailure[0]};
  expected.push_back(kGenericFailure[1]);
  EXPECT_EQ(outcome.lines(), expected);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Bad credentials"});
}

TEST_F(SignIn, RejectedCodeSignsOut) {
  Script({{"POST /v1/auth/login", Answer(423, {{"token", "t1"}, {"renewToken", "r1"}})},
          {"POST /v1/auth/activate", Answer(401)}});
  auto outcome = Run({"vanectl"}, "ann@example.com\n000000\n");
  EXPECT_EQ(outcome.exitCode, Shell(678));
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Could not login"});
}

class Status : public Wizard {};

TEST_F(Status, ShowsTheConnectionWithoutRootOrStatusFile) {
  Script({{"GET /v1/server/user", Secured(true)}});
  auto outcome = Run({"vanectl", "STATUS"}, "", 1000);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.lines(),
            (std::vector<std::string>{"Connected to Ostrevane VPN", "Your new IP: 198.18.0.2",
                                      "Detailed statistics unavailable - missing status file",
                                      "Received/Sent: 0 B/0 B"}));
}

TEST_F(Status, NotConnectedAndUnreachable) {
  Script({{"GET /v1/server/user", Secured(false)}});
  auto notConnected = Run({"vanectl", "status"});
  EXPECT_EQ(notConnected.exitCode, 0);
  EXPECT_EQ(notConnected.lines(), std::vector<std::string>{"Not connected to Ostrevane VPN"});

  Script({{"GET /v1/server/user", Answer(503)}});
  resolver->answer = Fail("lookup 198.51.100.53: no such host");
  auto unreachable = Run({"vanectl", "status"});
  EXPECT_EQ(unreachable.exitCode, Shell(789));
  EXPECT_EQ(unreachable.lines(), std::vector<std::string>{"Trouble getting connection status"});
}

}  // namespace
}  // namespace vanectl
