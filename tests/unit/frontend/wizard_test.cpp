// The connection wizard, sign-in and the status display, run as whole
// command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "frontend/support/session_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::Concat;
using testing_support::ConnectionStatus;
using testing_support::EntriesOf;
using testing_support::FakeTransport;
using testing_support::FakeVpnProcess;
using testing_support::HookedConfiguration;
using testing_support::Journal;
using testing_support::JsonAnswer;
using testing_support::kGenericFailure;
using testing_support::kTypeMenu;
using testing_support::LocationJson;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::SessionFixture;
using testing_support::ShippedArchive;
using testing_support::ShippedConfiguration;
using testing_support::WriteFile;

const std::string kNeedsRoot = "Ostrevane requires root privileges, please use sudo!";

// Consent answered (no reports), signed in to the demo account.
class Wizard : public SessionFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    StoreTokens();
    ServeDemoAccount();
  }
  // Location "a" alone, with the archive the service ships.
  void ServeLocationA() { ServeLocations({LocationJson("a", "A", "a")}); }
};

TEST_F(Wizard, ConnectsToTheChosenLocation) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));  // the service's own four locations
  vpnProcess_.counts = TrafficCounts{.received = 9950, .sent = 1234567};
  // No terminal: the page prompt stands before every location.
  auto outcome = Run({"vanectl"}, "\n\n\n\n1\n0\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success);
  const std::string pages = "press enter for next page";
  EXPECT_EQ(outcome.Lines(), Concat({{"", pages + "0 Germany Frankfurt", pages + "1 Netherlands Amsterdam",
                                      pages + "2 United States New York", pages + "3 Japan Tokyo",
                                      "Enter a number to select the location"},
                                     kTypeMenu,
                                     {"Checking for connection status...", "Connected to Ostrevane VPN",
                                      "Your new IP: 198.18.0.2", "Received/Sent: 10 kB/1.2 MB"}}));
  EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "svc-demo\nsvc-secret\n");
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), 0600);
  EXPECT_EQ(ModeOf(Data("tmp/nl-ams.zip")), 0600);
  // TCP was chosen: the first file of the archive; nothing follows its
  // credentials line, so the hook block goes after it, at the end.
  EXPECT_EQ(ReadFile(Data("configs/nl-ams/nl-ams-tcp.ovpn")),
            "client\ndev tun\nproto tcp\nremote 127.0.0.1 1194\nauth-user-pass\nscript-security 2\n"
            "up /etc/openvpn/update-resolv-conf.sh\ndown /etc/openvpn/update-resolv-conf.sh\ndown-pre\n\n");
  EXPECT_EQ(vpnProcess_.started, std::vector<std::string>{Data("configs/nl-ams/nl-ams-tcp.ovpn")});
  // The wait is for the OpenVPN the start handed on.
  EXPECT_EQ(vpnProcess_.waitedFor, std::vector<VpnHandle>{VpnHandle{.pid = FakeVpnProcess::kStartedPid}});
  EXPECT_TRUE(vpnProcess_.running);
  EXPECT_EQ(vpnProcess_.stops, 0);
}

TEST_F(Wizard, HookBlockGoesIntoTheChosenConfigurationOnly) {
  ServeLocationA();
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(ReadFile(Data("configs/a/a-udp.ovpn")), HookedConfiguration("udp"));
  EXPECT_EQ(ReadFile(Data("configs/a/a-tcp.ovpn")), ShippedConfiguration("tcp"));
  EXPECT_EQ(ModeOf(Data("tmp/a.zip")), 0600);
  EXPECT_EQ(vpnProcess_.started, std::vector<std::string>{Data("configs/a/a-udp.ovpn")});
}

TEST_F(Wizard, ConfigurationThatRunsItsOwnScriptsIsRefused) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  transport_.Script("GET /v1/server/clusters/generic", JsonAnswer(200, Json::array({LocationJson("evil", "E", "e")})));
  ServeArchive("evil", {{"evil-tcp.ovpn", ShippedConfiguration("tcp")},
                        {"evil-udp.ovpn", ShippedConfiguration("udp") + "up /tmp/x\n"}});
  auto outcome = Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_TRUE(vpnProcess_.started.empty());  // OpenVPN never started
  EXPECT_TRUE(reporter_.reports.empty());    // reports are off
}

TEST_F(Wizard, PagesByTheTerminalsRows) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  ServeLocations({LocationJson("a", "A", "a"), LocationJson("b", "B", "b"), LocationJson("c", "C", "c")});
  auto outcome = Run({"vanectl"}, "\n2\n\n", 0, /*terminalRows=*/2);
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;  // the last line chose UDP
  auto lines = outcome.Lines();
  ASSERT_GE(lines.size(), 5u) << outcome.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"", "0 A a", "press enter for next page1 B b", "2 C c",
                                      "Enter a number to select the location"}));
}

TEST_F(Wizard, AnswerOutsideTheListStartsTheChoiceOver) {
  ServeLocationA();
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  // A list length, a negative number, a word and an overflow, then 0.
  auto outcome = Run({"vanectl"}, "\n1\n\n-1\n\nabc\n\n99999999999999999999\n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;
  const auto requests = RequestLines();
  // Five rounds, each an authorized read of two requests.
  EXPECT_EQ(std::ranges::count(requests, "GET /v1/server/clusters/generic"), 2 * 5);
}

TEST_F(Wizard, RestOfTheAnswerLineGoesToTheNextPrompt) {
  ServeLocationA();
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  Run({"vanectl"}, "\n0 0\n");  // "0" picks the location, the second "0" TCP
  EXPECT_EQ(ReadFile(Data("configs/a/a-tcp.ovpn")), HookedConfiguration("tcp"));
}

TEST_F(Wizard, ConnectionTypeAnswers) {
  ServeLocationA();
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  // The input's end, Ctrl-D on a terminal, keeps UDP too.
  const std::tuple<const char*, const char*, int> answers[] = {
      {"\n", "udp", 0},  {"udp\n", "udp", 0}, {"2\n", "udp", 0},  {"0\r\n", "udp", 0}, {"", "udp", 24},
      {"0\n", "tcp", 0}, {"00\n", "tcp", 0},  {"-0\n", "tcp", 0}, {"+0\n", "tcp", 0}};
  for (const auto& [answer, proto, terminalRows] : answers) {
    // One location: no page prompt on a terminal of 24 rows.
    auto outcome = Run({"vanectl"}, std::string(terminalRows > 0 ? "0\n" : "\n0\n") + answer, 0, terminalRows);
    EXPECT_EQ(outcome.exitCode, ExitCode::Success) << answer;
    const std::string chosen = Data("configs/a/a-" + std::string(proto) + ".ovpn");
    EXPECT_EQ(ReadFile(chosen), HookedConfiguration(proto)) << answer;
    EXPECT_EQ(vpnProcess_.started.back(), chosen) << answer;
    EndLeftOpenVpn();
  }
}

// Every way a connection ends, driven through the wizard: OpenVPN's verdict
// decides whether the service is asked and why a connection failed; the
// service's word decides whether it did. A failed one is stopped again and
// ends with a status of its own, its reason on standard error. Reports are
// allowed, so that each ending shows whether it sends one.
struct EndingCase {
  const char* name;
  TunnelReport tunnel;  // NotStarted: the program does not run
  FakeTransport::Answer service;
  bool asksService;
  std::vector<std::string> output;  // standard output after the connection type's menu
  std::vector<std::string> errors;
  ExitCode exitCode;
  bool stopsOpenVpn;
  std::vector<std::string> reports;
};

void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.name; }

class ConnectionEnds : public Wizard, public testing::WithParamInterface<EndingCase> {};

TEST_P(ConnectionEnds, AsTheVerdictAndTheServiceSay) {
  const EndingCase& ending = GetParam();
  AgreeToReports(true);
  vpnProcess_.counts = TrafficCounts{};
  vpnProcess_.tunnel = ending.tunnel;
  if (ending.tunnel.verdict == TunnelVerdict::NotStarted) {
    // The stop then goes to the pid file an earlier connection left.
    vpnProcess_.programRuns = false;
    LeaveOpenVpnRecorded(/*running=*/false);
  }
  transport_.Script("GET /v1/server/user", ending.service);
  auto outcome = Run({"./vanectl", "attack"}, "\n");
  EXPECT_EQ(outcome.exitCode, ending.exitCode);
  EXPECT_EQ(outcome.Lines(), Concat({kTypeMenu, ending.output}));
  EXPECT_EQ(outcome.ErrorLines(), ending.errors);
  EXPECT_EQ(std::ranges::count(RequestLines(), "GET /v1/server/user") > 0, ending.asksService);
  EXPECT_EQ(vpnProcess_.stops, ending.stopsOpenVpn ? 1 : 0);
  EXPECT_EQ(vpnProcess_.running, !ending.stopsOpenVpn);
  EXPECT_EQ(vpnProcess_.waitedFor.empty(), ending.tunnel.verdict == TunnelVerdict::NotStarted);
  EXPECT_EQ(reporter_.reports, ending.reports);
}

const FakeTransport::Answer kProtected = ConnectionStatus(true);
const FakeTransport::Answer kNotProtected = ConnectionStatus(false);
const FakeTransport::Answer kNoAnswer{.status = 0, .body = "", .unreachable = true};
const std::string kChecking = "Checking for connection status...";
const std::vector<std::string> kProtectedStatus = {kChecking, "Connected to Ostrevane VPN", "Your new IP: 198.18.0.2",
                                                   "Received/Sent: 0 B/0 B"};
const std::string kUnable = "Was unable to connect to VPN server. Please try another server.";
const std::vector<std::string> kNotProtectedStatus = {kChecking, "Not connected to Ostrevane VPN", kUnable};
const std::vector<std::string> kSeeLog = {"See /var/log/ostrevane-vpn.log."};
const std::string kServiceNotAsked =
    "OpenVPN brought the tunnel up, but the service could not be asked whether this machine's traffic comes through "
    "it: Failed to connect to https://api.rao.io/v1/server/user.";

INSTANTIATE_TEST_SUITE_P(
    Endings, ConnectionEnds,
    testing::Values(
        EndingCase{.name = "UpAndProtected",
                   .tunnel = {.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""},
                   .service = kProtected,
                   .asksService = true,
                   .output = kProtectedStatus,
                   .errors = {},
                   .exitCode = ExitCode::Success,
                   .stopsOpenVpn = false,
                   .reports = {}},
        // A tunnel that came up with errors (a route, a script) still
        // connects, with a word on standard error.
        EndingCase{.name = "UpWithErrorsAndProtected",
                   .tunnel = {.verdict = TunnelVerdict::UpWithErrors, .phase = TunnelPhase::Up, .detail = ""},
                   .service = kProtected,
                   .asksService = true,
                   .output = kProtectedStatus,
                   .errors = {"Warning: OpenVPN brought the tunnel up with errors: see /var/log/ostrevane-vpn.log"},
                   .exitCode = ExitCode::Success,
                   .stopsOpenVpn = false,
                   .reports = {}},
        // The service's word outweighs OpenVPN's.
        EndingCase{.name = "FatalButProtected",
                   .tunnel = {.verdict = TunnelVerdict::Fatal, .phase = TunnelPhase::Waiting, .detail = "bad key"},
                   .service = kProtected,
                   .asksService = true,
                   .output = kProtectedStatus,
                   .errors = {},
                   .exitCode = ExitCode::Success,
                   .stopsOpenVpn = false,
                   .reports = {}},
        EndingCase{.name = "UpButNotProtected",
                   .tunnel = {.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = kNotProtectedStatus,
                   .errors = {"OpenVPN brought the tunnel up, but the service does not see this machine's traffic "
                              "come through it.",
                              "Try another server; if every server does this, contact support."},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        // Only this failure is news to the error reports: every other one
        // is the service's or OpenVPN's known word.
        EndingCase{
            .name = "UpButTheStatusRequestFails",
            .tunnel = {.verdict = TunnelVerdict::UpWithErrors, .phase = TunnelPhase::Up, .detail = ""},
            .service = kNoAnswer,
            .asksService = true,
            .output = {kChecking, kUnable},
            .errors = {kServiceNotAsked, "Check the network and any firewall on the way, or try another server."},
            .exitCode = ExitCode::ConnectionFailed,
            .stopsOpenVpn = true,
            .reports = {kServiceNotAsked}},
        // A tunnel that did not come up explains the failure itself.
        EndingCase{.name = "EndedAndTheStatusRequestFails",
                   .tunnel = {.verdict = TunnelVerdict::Ended, .phase = TunnelPhase::Starting, .detail = ""},
                   .service = kNoAnswer,
                   .asksService = true,
                   .output = {kChecking, kUnable},
                   .errors = Concat({{"OpenVPN ended before the tunnel was up."}, kSeeLog}),
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        EndingCase{
            .name = "CredentialsRefused",
            .tunnel = {.verdict = TunnelVerdict::CredentialsRefused, .phase = TunnelPhase::Exiting, .detail = ""},
            .service = kNotProtected,
            .asksService = true,
            .output = kNotProtectedStatus,
            .errors = {"The VPN server refused this account's VPN credentials.",
                       "Sign in again: ./vanectl forget, then ./vanectl. If that does not help, check the "
                       "account's subscription."},
            .exitCode = ExitCode::ConnectionFailed,
            .stopsOpenVpn = true,
            .reports = {}},
        EndingCase{.name = "NoTunnelDevice",
                   .tunnel = {.verdict = TunnelVerdict::NoTunnelDevice,
                              .phase = TunnelPhase::AssigningAddress,
                              .detail = "ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such device"},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = kNotProtectedStatus,
                   .errors = {"OpenVPN could not open a tunnel device: ERROR: Cannot open TUN/TAP dev "
                              "/dev/net/tun: No such device.",
                              "Load the tun module (modprobe tun); a container needs /dev/net/tun."},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        // A server's words reach the terminal, but never as control characters.
        EndingCase{
            .name = "Fatal",
            .tunnel = {.verdict = TunnelVerdict::Fatal, .phase = TunnelPhase::Waiting, .detail = "bad\x1b[2Jkey"},
            .service = kNotProtected,
            .asksService = true,
            .output = kNotProtectedStatus,
            .errors = Concat({{"OpenVPN stopped on an error: bad?[2Jkey."}, kSeeLog}),
            .exitCode = ExitCode::ConnectionFailed,
            .stopsOpenVpn = true,
            .reports = {}},
        EndingCase{
            .name = "Ended",
            .tunnel = {.verdict = TunnelVerdict::Ended, .phase = TunnelPhase::Starting, .detail = "exit status 1"},
            .service = kNotProtected,
            .asksService = true,
            .output = kNotProtectedStatus,
            .errors = Concat({{"OpenVPN ended before the tunnel was up: exit status 1."}, kSeeLog}),
            .exitCode = ExitCode::ConnectionFailed,
            .stopsOpenVpn = true,
            .reports = {}},
        EndingCase{.name = "NoAnswerFromTheServer",
                   .tunnel = {.verdict = TunnelVerdict::NotUp,
                              .phase = TunnelPhase::Waiting,
                              .detail = "TLS Error: TLS handshake failed"},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = kNotProtectedStatus,
                   .errors = {"No answer from the VPN server within 60 seconds: TLS Error: TLS handshake failed.",
                              "Check the network and any firewall on the way, or try another server."},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        EndingCase{.name = "NotUpInTime",
                   .tunnel = {.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::GettingSettings, .detail = ""},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = kNotProtectedStatus,
                   .errors = {"The tunnel was not up within 60 seconds: OpenVPN was still getting the tunnel's "
                              "settings from the VPN server.",
                              "Check the network and any firewall on the way, or try another server."},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        EndingCase{.name = "StateUnknown",
                   .tunnel = {.verdict = TunnelVerdict::StateUnknown, .phase = TunnelPhase::Starting, .detail = ""},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = kNotProtectedStatus,
                   .errors = Concat({{"OpenVPN did not say whether its tunnel came up."}, kSeeLog}),
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        // Ctrl-C while the run waits for the tunnel: the service is not
        // asked, and the dialogue says nothing more.
        EndingCase{.name = "Interrupted",
                   .tunnel = {.verdict = TunnelVerdict::Interrupted, .phase = TunnelPhase::Waiting, .detail = ""},
                   .service = kProtected,
                   .asksService = false,
                   .output = {kChecking},
                   .errors = {"Interrupted before the tunnel was up: OpenVPN has been stopped."},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}},
        // A program that does not run is not waited for.
        EndingCase{.name = "NotStarted",
                   .tunnel = {.verdict = TunnelVerdict::NotStarted, .phase = TunnelPhase::Starting, .detail = ""},
                   .service = kNotProtected,
                   .asksService = true,
                   .output = {"Not connected to Ostrevane VPN", kUnable},
                   .errors = {"OpenVPN could not be started: start /usr/sbin/openvpn: No such file or directory.",
                              "Check that it runs: /usr/sbin/openvpn --version"},
                   .exitCode = ExitCode::ConnectionFailed,
                   .stopsOpenVpn = true,
                   .reports = {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Wizard, AttackTakesTheSuggestedLocationWithoutAList) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  transport_.Script("GET /v1/server/suggest", JsonAnswer(200, LocationJson("s", "S", "s")));
  ServeArchive("s", ShippedArchive("s"));
  auto outcome = Run({"vanectl", "ATTACK", "ignored"}, "\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success);
  EXPECT_EQ(outcome.Lines().front(), kTypeMenu.front());
  EXPECT_NE(ModeOf(Data("configs/s/s-udp.ovpn")), -1);
  for (const std::string& line : RequestLines()) EXPECT_EQ(line.find("/v1/server/clusters"), std::string::npos);
}

struct UnusableAnswers {
  const char* name;
  std::vector<std::pair<std::string, FakeTransport::Answer>> answers;
  std::string report;
};

void PrintTo(const UnusableAnswers& answers, std::ostream* out) { *out << answers.name; }

class UnusableAnswer : public Wizard, public testing::WithParamInterface<UnusableAnswers> {};

// An answer that did not decode, or lacks what it is read for, replaces
// nothing stored, and the run ends before any download.
TEST_P(UnusableAnswer, ChangesNothingStored) {
  AgreeToReports(true);
  WriteFile(Data("credentials/authpass.txt"), "svc-demo\nsvc-secret\n");
  for (const auto& [request, answer] : GetParam().answers) transport_.Script(request, answer);
  auto outcome = Run({"vanectl", "attack"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(), kGenericFailure);
  EXPECT_EQ(reporter_.reports, std::vector<std::string>{GetParam().report});
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "demo-access-token\ndemo-renew-token\n");
  EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "svc-demo\nsvc-secret\n");
  EXPECT_EQ(EntriesOf(Data("tmp")), std::vector<std::string>{});
}

const FakeTransport::Answer kNotJson{.status = 200, .body = "<html>"};
const FakeTransport::Answer kNoSuchArchive = JsonAnswer(404, {{"message", "no such configuration"}});
const std::string kAccountAnswer = "the answer to /v1/account/users/me";
const std::string kSuggestionAnswer = "the answer to /v1/server/suggest";

INSTANTIATE_TEST_SUITE_P(
    Answers, UnusableAnswer,
    testing::Values(
        UnusableAnswers{"AccountNotJson", {{"GET /v1/account/users/me", kNotJson}}, kAccountAnswer + ": invalid JSON"},
        UnusableAnswers{"AccountWithoutCredentials",
                        {{"GET /v1/account/users/me", JsonAnswer(200, {{"email", "demo@example.com"}})}},
                        kAccountAnswer + " holds no service credentials"},
        // The read is repeated without a token, and its 401 holds no account.
        UnusableAnswers{"RenewalNotJson",
                        {{"GET /v1/account/users/me", JsonAnswer(401, {{"message", "unauthorized"}})},
                         {"POST /v1/auth/renew", kNotJson}},
                        kAccountAnswer + " holds no service credentials"},
        // Taken as read, it would have the run download "configurations/"
        // and store the service's refusal as the location's archive.
        UnusableAnswers{"SuggestionNotJson",
                        {{"GET /v1/server/suggest", kNotJson}, {"GET /v1/server/configurations/", kNoSuchArchive}},
                        kSuggestionAnswer + ": invalid JSON"},
        UnusableAnswers{"SuggestionWithoutId",
                        {{"GET /v1/server/suggest", JsonAnswer(200, {{"connectionName", "de-fra"}})},
                         {"GET /v1/server/configurations/", kNoSuchArchive}},
                        kSuggestionAnswer + " holds no location id"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(Wizard, MultiDownloadsTheTransitLocationsArchive) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  auto outcome = Run({"vanectl", "multi"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;
  EXPECT_NE(ModeOf(Data("tmp/ch-zrh-de.zip")), -1);
  EXPECT_NE(ModeOf(Data("configs/ch-zrh-de/ch-zrh-de-udp.ovpn")), -1);
}

TEST_F(Wizard, MultiHopIsRefusedWhileTheFallbackIsOn) {
  ::mkdir(Data("connectivity").c_str(), 0700);
  WriteFile(Data("connectivity/status.json"), R"({"on":true})");
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  auto outcome = Run({"vanectl", "multi"}, "\n\n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;
  auto lines = outcome.Lines();
  ASSERT_GE(lines.size(), 5u) << outcome.output;
  EXPECT_EQ(lines.front(), "No MultiHop servers are currently available. (Press ENTER to continue)");
  // Only the locations marked unrestricted (true or false) are offered.
  EXPECT_EQ(lines[2], "press enter for next page0 Germany Frankfurt");
  EXPECT_EQ(lines[3], "press enter for next page1 Netherlands Amsterdam");
  EXPECT_EQ(lines[4], "Enter a number to select the location");
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")), "{}");  // not restricted: On is cleared
}

TEST_F(Wizard, RunsThatCanNeverChooseEndThroughTheFailurePath) {
  transport_.Script("GET /v1/server/clusters/generic", JsonAnswer(200, Json::array()));
  auto empty = Run({"vanectl"}, "");
  EXPECT_EQ(empty.exitCode, ExitCode::Failure);
  EXPECT_EQ(empty.Lines(),
            std::vector<std::string>{"No locations are available at the moment, please try again later"});

  ServeLocationA();
  auto typed = Run({"vanectl"}, "\n", 0, /*terminalRows=*/24);
  EXPECT_EQ(typed.exitCode, ExitCode::Failure);
  EXPECT_EQ(typed.Lines().back(), "No location was chosen: the input has ended");
}

// Without a terminal nobody can answer once the input has ended: every
// prompt then ends the run at once, on standard error, saying how a script
// gives that answer, and nothing is started.
TEST_F(Wizard, PipedInputEndingAtAnyPromptEndsTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string question;
  };
  const Case cases[] = {
      {{"vanectl"}, "", "the line the next page of locations waits for"},
      {{"vanectl"}, "\n\n\n\n", "a location"},
      {{"vanectl"}, "\n\n\n\n1\n", "the connection type"},
      {{"vanectl", "attack"}, "", "the connection type"},
  };
  for (const Case& c : cases) {
    auto outcome = Run(c.args, c.input);
    EXPECT_EQ(outcome.exitCode, ExitCode::Usage) << c.input;
    const auto errors = outcome.ErrorLines();
    ASSERT_EQ(errors.size(), 2u) << outcome.errors;
    EXPECT_EQ(errors[0], "Standard input has ended before " + c.question + " was given.");
    EXPECT_TRUE(vpnProcess_.started.empty()) << c.input;
  }
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(Wizard, SecondRunWhileConnectedIsRefused) {
  LeaveOpenVpnRecorded(/*running=*/true);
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
    transport_.Script("GET /v1/server/user", ConnectionStatus(c.secured));
    auto outcome = Run(c.args);
    EXPECT_EQ(outcome.exitCode, ExitCode::AlreadyRunning);
    std::vector<std::string> lines = outcome.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
  }
  EXPECT_EQ(RequestLines(), std::vector<std::string>(3, "GET /v1/server/user"));
  EXPECT_TRUE(vpnProcess_.started.empty());
}

// The second look at OpenVPN and the start are one step under the lock, as
// is the stop of a connection the service does not confirm; the dialogue
// before them is not, nor the wait. The started OpenVPN is handed on, so the
// pid file is read only at sign-in and under the lock, and its tunnel's
// device once, for both checks of a confirmed connection.
TEST_F(Wizard, StartsAndStopsOpenVpnOnlyUnderTheLock) {
  const std::pair<bool, Journal> cases[] = {
      {true, {"check", "mend", "lock", "check", "mend", "start", "unlock", "wait", "device"}},
      {false,
       {"check", "mend", "lock", "check", "mend", "start", "unlock", "wait", "lock", "check", "stop", "mend",
        "unlock"}},
  };
  for (const auto& [secured, expected] : cases) {
    transport_.Script("GET /v1/server/user", ConnectionStatus(secured));
    journal_.clear();
    EXPECT_EQ(Run({"vanectl", "attack"}, "\n").exitCode, secured ? ExitCode::Success : ExitCode::ConnectionFailed);
    EXPECT_EQ(journal_, expected) << secured;
    EndLeftOpenVpn();
  }
}

// Another run connected while this one was in its dialogue: this one ends as
// the check at sign-in would have ended it, without a second OpenVPN.
TEST_F(Wizard, RunThatLosesTheRaceIsRefusedWithoutStarting) {
  runLock_.otherRun = [&] { LeaveOpenVpnRecorded(/*running=*/true); };
  auto outcome = Run({"./vanectl", "attack"}, "\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::AlreadyRunning);
  EXPECT_EQ(outcome.Lines(),
            Concat({kTypeMenu, {"VPN process is running. To turn it off, enter the down argument: ./vanectl down"}}));
  EXPECT_TRUE(vpnProcess_.started.empty());
  EXPECT_EQ(journal_, (Journal{"check", "mend", "lock", "check", "unlock"}));
}

TEST_F(Wizard, LockThatCannotBeTakenEndsTheRunBeforeOpenVpnStarts) {
  runLock_.answer = Fail("refusing lock file vanectl.lock: not a regular file");
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  auto outcome = Run({"vanectl", "attack"}, "\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(), Concat({kTypeMenu, kGenericFailure}));
  EXPECT_TRUE(vpnProcess_.started.empty());
}

// An OpenVPN whose id cannot be recorded would run on where no later run
// could find it: the start stops it again, and the run fails without asking
// the service. (A program that does not run at all: ConnectionEnds.)
TEST_F(Wizard, StartThatRecordsNoProcessIdEndsTheRun) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  vpnProcess_.recordResult = Fail("create vanectl.pid.Xy12ab: No space left on device");
  auto unrecorded = Run({"vanectl", "attack"}, "\n");
  EXPECT_EQ(unrecorded.exitCode, ExitCode::Failure);
  EXPECT_EQ(unrecorded.Lines(), Concat({kTypeMenu, kGenericFailure}));
  EXPECT_EQ(std::ranges::count(RequestLines(), "GET /v1/server/user"), 0);
}

TEST_F(Wizard, RecordedProcessThatIsGoneDoesNotBlockANewConnection) {
  LeaveOpenVpnRecorded(/*running=*/false);
  ServeLocationA();
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  EXPECT_EQ(Run({"vanectl"}, "\n0\n\n").exitCode, ExitCode::Success);
  EXPECT_EQ(vpnProcess_.started.size(), 1u);
}

TEST_F(Wizard, NonRootIsRefusedBeforeAnyRequest) {
  auto outcome = Run({"vanectl"}, "", 1000);
  EXPECT_EQ(outcome.exitCode, ExitCode::NotRoot);
  EXPECT_EQ(outcome.Lines(), std::vector<std::string>{kNeedsRoot});
  EXPECT_TRUE(RequestLines().empty());
}

// Reports allowed, no tokens stored: the wizard signs in first.
class SignIn : public Wizard {
 protected:
  void SetUp() override {
    AgreeToReports(true);
    ServeDemoAccount();
  }
};

TEST_F(SignIn, FirstRunAsksForEmailPasswordAndCode) {
  transport_.Script("POST /v1/auth/login", JsonAnswer(423, {{"token", "t1"}, {"renewToken", "r1"}}));
  transport_.Script("POST /v1/auth/activate", FakeTransport::Answer{.status = 204, .body = ""});
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  ServeLocationA();
  auto outcome = Run({"vanectl"}, "  ann@example.com \n pass word\r \n 123456 \n\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;
  auto lines = outcome.Lines();
  ASSERT_GE(lines.size(), 2u) << outcome.output;
  EXPECT_EQ(lines[0], "Enter Ostrevane account email: Enter Ostrevane account Password: ");
  EXPECT_EQ(lines[1], "Enter your 2FA code: ");
  const auto& sent = transport_.sent;
  ASSERT_GE(sent.size(), 2u);
  // No terminal: the password is the next line piped in.
  EXPECT_EQ(sent[0].body, R"({"username":"ann@example.com","password":"pass word"})");
  EXPECT_EQ(sent[1].body, R"({"otp":"123456"})");
  EXPECT_EQ(sent[1].token, "t1");  // the code goes with the token the sign-in gave
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "t1\nr1\n");
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), 0600);
}

TEST_F(SignIn, WrongPasswordShowsGenericLinesAndReportsTheCause) {
  transport_.Script("POST /v1/auth/login", JsonAnswer(401, {{"message", "Bad credentials"}}));
  auto outcome = Run({"vanectl"}, "ann@example.com\nwrong\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(),
            (std::vector<std::string>{
                "Enter Ostrevane account email: Enter Ostrevane account Password: " + kGenericFailure[0],
                kGenericFailure[1]}));
  EXPECT_EQ(reporter_.reports, std::vector<std::string>{"Bad credentials"});
}

TEST_F(SignIn, RejectedCodeSignsOut) {
  transport_.Script("POST /v1/auth/login", JsonAnswer(423, {{"token", "t1"}, {"renewToken", "r1"}}));
  transport_.Script("POST /v1/auth/activate", JsonAnswer(401, {{"message", "unauthorized"}}));
  auto outcome = Run({"vanectl"}, "ann@example.com\nsecret\n000000\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  EXPECT_EQ(reporter_.reports, std::vector<std::string>{"Could not login"});
}

TEST_F(SignIn, PipedInputEndingBeforeAnAnswerSignsNobodyIn) {
  transport_.Script("POST /v1/auth/login", JsonAnswer(423, {{"token", "t1"}, {"renewToken", "r1"}}));
  const std::pair<std::string, std::string> cases[] = {
      {"", "the account's e-mail address"},
      {"ann@example.com\n", "the account's password"},
      {"ann@example.com\nsecret\n", "the one-time code"},
  };
  for (const auto& [input, question] : cases) {
    auto outcome = Run({"vanectl"}, input);
    EXPECT_EQ(outcome.exitCode, ExitCode::Usage) << input;
    ASSERT_FALSE(outcome.ErrorLines().empty()) << input;
    EXPECT_EQ(outcome.ErrorLines()[0], "Standard input has ended before " + question + " was given.");
    // Tokens still waiting for their code are no sign-in.
    EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1) << input;
    EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1) << input;
  }
  EXPECT_EQ(RequestLines(), std::vector<std::string>{"POST /v1/auth/login"});
}

TEST_F(SignIn, ConsentGivenInTheSameRunDecidesItsReports) {
  transport_.Script("POST /v1/auth/login", JsonAnswer(401, {{"message", "Bad credentials"}}));
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"no\n", {}},
      {"\n", {"Bad credentials"}},
  };
  for (const auto& [consent, reports] : cases) {
    ::unlink(Data("user_config.json").c_str());
    reporter_.reports.clear();
    auto outcome = Run({"vanectl"}, consent + "ann@example.com\nwrong\n");
    EXPECT_EQ(outcome.exitCode, ExitCode::Failure) << consent;
    EXPECT_EQ(reporter_.reports, reports) << consent;
  }
}

// Words from outside reach the terminal with their controls as "?": the
// service's location names and address, OpenVPN's status file quoted in a
// failure, and the tunnel's device, which a configuration names. Words of
// other scripts pass as they came.
TEST_F(Wizard, WordsFromOutsideReachTheTerminalWithoutControls) {
  const std::string escapes = "\x1b]0;TITLE\x07\x1b[31mRED\xC2\x9B";
  const std::string shown = "?]0;TITLE??[31mRED?";
  ServeLocations({LocationJson("a", escapes, "Z\xC3\xBCrich")});
  transport_.Script("GET /v1/server/user", JsonAnswer(200, {{"secured", true}, {"ip", escapes}}));
  vpnProcess_.counts = Fail("\"\x9B[2J\": a count is never negative");
  vpnProcess_.device = std::string("tun\x1b[8m");
  auto outcome = Run({"vanectl"}, "\n0\n\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.output;
  EXPECT_EQ(
      outcome.Lines(),
      Concat({{"", "press enter for next page0 " + shown + " Z\xC3\xBCrich", "Enter a number to select the location"},
              kTypeMenu,
              {"Checking for connection status...", "Connected to Ostrevane VPN", "Your new IP: " + shown,
               "\"?[2J\": a count is never negative", "Received/Sent: 0 B/0 B"}}));
  EXPECT_EQ(outcome.ErrorLines().front(),
            "Warning: DNS lookups do not go through the VPN: the resolver does not ask the DNS servers of tun?[8m.");
}

// The `status` command, in the setting the wizard runs in.
class StatusCommand : public Wizard {};

TEST_F(StatusCommand, ShowsTheConnectionWithoutRootOrStatusFile) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  auto outcome = Run({"vanectl", "STATUS"}, "", 1000);
  EXPECT_EQ(outcome.exitCode, ExitCode::Success);
  EXPECT_EQ(outcome.Lines(), (std::vector<std::string>{"Connected to Ostrevane VPN", "Your new IP: 198.18.0.2",
                                                       "Detailed statistics unavailable - missing status file",
                                                       "Received/Sent: 0 B/0 B"}));
}

// While our OpenVPN runs, the counters are the ones it gives when asked,
// not the status file's of up to a second ago.
TEST_F(StatusCommand, CountsOfTheRunningOpenVpnAreItsLiveOnes) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(true));
  LeaveOpenVpnRecorded(/*running=*/true);
  vpnProcess_.liveCounts = TrafficCounts{.received = 2048, .sent = 1024};
  const std::vector<std::string> connected = {"Connected to Ostrevane VPN", "Your new IP: 198.18.0.2"};
  EXPECT_EQ(Run({"vanectl", "status"}).Lines(), Concat({connected, {"Received/Sent: 2.0 kB/1.0 kB"}}));
  // The refusal of a second connection shows the running one's.
  EXPECT_EQ(Run({"vanectl", "attack"}).Lines(),
            Concat({connected,
                    {"Received/Sent: 2.0 kB/1.0 kB",
                     "VPN process is running. To turn it off, enter the down argument: vanectl down"}}));
}

TEST_F(StatusCommand, NotConnectedAndUnreachable) {
  transport_.Script("GET /v1/server/user", ConnectionStatus(false));
  auto notConnected = Run({"vanectl", "status"});
  EXPECT_EQ(notConnected.exitCode, ExitCode::Success);
  EXPECT_EQ(notConnected.Lines(), std::vector<std::string>{"Not connected to Ostrevane VPN"});

  transport_.Script("GET /v1/server/user", FakeTransport::Answer{.status = 503, .body = ""});
  resolver_.answer = Fail("lookup 198.51.100.53: no such host");
  auto unreachable = Run({"vanectl", "status"});
  EXPECT_EQ(unreachable.exitCode, ExitCode::StatusUnavailable);
  EXPECT_EQ(unreachable.Lines(), std::vector<std::string>{"Trouble getting connection status"});
}

// A recorded OpenVPN that runs without its tunnel: `status`, and the check
// that refuses a second connection, say where it stands on standard error.
TEST_F(StatusCommand, RunningOpenVpnWithoutATunnelSaysWhy) {
  LeaveOpenVpnRecorded(/*running=*/true);
  transport_.Script("GET /v1/server/user", ConnectionStatus(false));
  const std::pair<TunnelReport, std::vector<std::string>> cases[] = {
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Reconnecting, .detail = "ping-restart"},
       {"Warning: OpenVPN runs, but its tunnel is not up: it is reconnecting: ping-restart.",
        "Check the network and any firewall on the way, or vanectl down and try another server."}},
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Held, .detail = ""},
       {"Warning: OpenVPN runs, but its tunnel is not up: it is waiting to be released by the run that started it.",
        "Fix: vanectl down, then connect again"}},
      {{.verdict = TunnelVerdict::NotUp, .phase = TunnelPhase::Authenticating, .detail = ""},
       {"Warning: OpenVPN runs, but its tunnel is not up: it is signing in to the VPN server.",
        "See /var/log/ostrevane-vpn.log."}},
      {{.verdict = TunnelVerdict::Up, .phase = TunnelPhase::Up, .detail = ""}, {}},
      {{.verdict = TunnelVerdict::StateUnknown, .phase = TunnelPhase::Starting, .detail = ""}, {}},
  };
  for (const auto& [state, errors] : cases) {
    vpnProcess_.state = state;
    auto status = Run({"vanectl", "status"});
    EXPECT_EQ(status.exitCode, ExitCode::Success);
    EXPECT_EQ(status.Lines(), std::vector<std::string>{"Not connected to Ostrevane VPN"});
    EXPECT_EQ(status.ErrorLines(), errors);
    auto refused = Run({"vanectl"});
    EXPECT_EQ(refused.exitCode, ExitCode::AlreadyRunning);
    EXPECT_EQ(refused.ErrorLines(), errors);
  }
}

// Memory that runs out ends the run through the failure path like any other
// failure: reported, the generic lines shown, the record saved.
TEST_F(StatusCommand, MemoryRunningOutEndsAsAFailure) {
  transport_.Script("GET /v1/server/user",
                    FakeTransport::Answer{.status = 200, .body = "", .unreachable = false, .outOfMemory = true});
  ::unlink(Data("connectivity/status.json").c_str());
  AgreeToReports(true);
  auto outcome = Run({"vanectl", "status"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(), kGenericFailure);
  EXPECT_EQ(reporter_.reports, std::vector<std::string>{"out of memory"});
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")), "{}");
}

// An address found on a restricted network is recorded at the end of the
// run, and the next run goes there first.
TEST_F(StatusCommand, AddressFoundOnARestrictedNetworkServesTheNextRun) {
  transport_.Script("GET https://api.ostrevane.com/v1/server/user", FakeTransport::Answer{.status = 503, .body = ""});
  transport_.Script("GET https://api.rao.io/v1/server/user",
                    JsonAnswer(200, {{"countryCode", "FD"}, {"secured", false}, {"restricted", true}}));
  auto found = Run({"vanectl", "status"});
  EXPECT_EQ(found.exitCode, ExitCode::Success);
  EXPECT_EQ(found.Lines(), std::vector<std::string>{"Not connected to Ostrevane VPN"});
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")),
            R"({"on":true,"restricted":true,"domain":"https://api.rao.io","countryCode":"FD"})");

  transport_.sent.clear();
  const int probes = probe_.queries;
  EXPECT_EQ(Run({"vanectl", "status"}).exitCode, ExitCode::Success);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].url, "https://api.rao.io/v1/server/user");
  EXPECT_EQ(probe_.queries, probes);  // nothing to discover again
}

}  // namespace
}  // namespace vanectl
