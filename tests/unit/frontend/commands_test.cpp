// Command words, the help text, the consent question, sign-out and `down`,
// run as whole command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/support/session_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using namespace std::chrono_literals;
using testing_support::Journal;
using testing_support::kGenericFailure;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::SessionFixture;
using testing_support::WriteFile;

const std::string kConsent =
    "Ostrevane would like to send error reports to Ostrevane servers to improve our service and user experience. "
    "To disable error reporting, input the word (\"NO\") and press ENTER.";
const std::string kNeedsRoot = "Ostrevane requires root privileges, please use sudo!";

std::vector<std::string> HelpText(const std::string& name) {
  return {"",
          "Helps vane to connect to OpenVPN server",
          "Caches VPN credentials in plaintext!",
          "Will ask for email and password if there are no credentials cached",
          "Launched without arguments - just provides connection wizard",
          "Other commands: ",
          name + " help - shows this message",
          name + " attack - quick connects to nearest server",
          name + " multi - connects to a MultiHop server",
          name + " connect - connects to the location named after it",
          name + " locations - lists the locations to connect to",
          name + " down - kills already running vpn client",
          name + " status - show status",
          name + " login - signs in and stores the VPN credentials",
          name + " forget - logouts from the app",
          name + " version - shows version",
          ""};
}

class Commands : public SessionFixture {};

TEST_F(Commands, WordsAreMatchedWholeAfterLowering) {
  AgreeToReports(false);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"./vanectl", "help"}, HelpText("./vanectl")},
      {{"/usr/sbin/vanectl", "--HELP", "extra"}, HelpText("/usr/sbin/vanectl")},
      {{"vanectl", ""}, HelpText("vanectl")},
      {{"vanectl", "stat"}, HelpText("vanectl")},
      {{"vanectl", "Version"}, {"1.1.0"}},
      {{"vanectl", "-V"}, {"1.1.0"}},
  };
  for (const Case& c : cases) {
    auto outcome = Run(c.args);
    EXPECT_EQ(outcome.exitCode, ExitCode::Success) << c.args[1];
    EXPECT_EQ(outcome.Lines(), c.lines) << c.args[1];
  }
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(Commands, VersionRunLeavesAnEmptyApiFallbackRecord) {
  AgreeToReports(false);
  Run({"vanectl", "version"});
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")), "{}");
}

// The fallback state that cannot be saved costs the next run a discovery
// only: this run ends as it would have.
TEST_F(Commands, AFallbackStateThatCannotBeSavedLeavesTheRunsEnding) {
  AgreeToReports(false);
  ::mkdir(Data("connectivity").c_str(), 0700);
  ASSERT_EQ(::mkdir(Data("connectivity/status.json").c_str(), 0700), 0);
  auto outcome = Run({"vanectl", "version"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Success);
  EXPECT_EQ(outcome.Lines(), std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(ModeOf(Data("connectivity/status.json")), 0700);
}

// Whatever the command, a run first removes what killed runs left.
TEST_F(Commands, EveryRunRemovesAbandonedCopies) {
  AgreeToReports(false);
  ::mkdir(Data("credentials").c_str(), 0700);
  WriteFile(Data("credentials/.authpass.txt.Abc123"), "a password, half written");
  ASSERT_NE(ModeOf(Data("credentials/.authpass.txt.Abc123")), -1);
  Run({"vanectl", "version"});
  EXPECT_EQ(ModeOf(Data("credentials/.authpass.txt.Abc123")), -1);
}

TEST_F(Commands, ConsentAnswersDecideReports) {
  struct Case {
    const char* input;
    const char* stored;
  };
  const Case cases[] = {
      {"NO\n", R"({"monitorAgreed":true})"},
      {"No\n", R"({"monitorAgreed":true})"},
      {"no\r\n", R"({"monitorAgreed":true})"},
      {"no", R"({"monitorAgreed":true})"},
      {" no\n", R"({"monitorErrors":true,"monitorAgreed":true})"},
      {"no \n", R"({"monitorErrors":true,"monitorAgreed":true})"},
      {"\n", R"({"monitorErrors":true,"monitorAgreed":true})"},
      {"no thanks\n", R"({"monitorErrors":true,"monitorAgreed":true})"},
  };
  for (const Case& c : cases) {
    ::unlink(Data("user_config.json").c_str());
    auto outcome = Run({"vanectl", "version"}, c.input);
    EXPECT_EQ(outcome.exitCode, ExitCode::Success) << c.input;
    EXPECT_EQ(outcome.Lines(), (std::vector<std::string>{kConsent, "1.1.0"})) << c.input;
    EXPECT_EQ(ReadFile(Data("user_config.json")), c.stored) << c.input;
  }
  // Answered once, never asked again.
  EXPECT_EQ(Run({"vanectl", "version"}).Lines(), std::vector<std::string>{"1.1.0"});
}

// On a terminal, Ctrl-D fails as any failure; without one, standard error
// says how a script gives the answer.
TEST_F(Commands, ConsentAtEndOfInputFailsAndStoresNothing) {
  auto typed = Run({"vanectl", "help"}, "", 0, /*terminalRows=*/24);
  EXPECT_EQ(typed.exitCode, ExitCode::Failure);
  std::vector<std::string> expected{kConsent};
  expected.insert(expected.end(), kGenericFailure.begin(), kGenericFailure.end());
  EXPECT_EQ(typed.Lines(), expected);
  EXPECT_EQ(typed.errors, "");

  auto piped = Run({"vanectl", "help"}, "");
  EXPECT_EQ(piped.exitCode, ExitCode::Usage);
  EXPECT_EQ(piped.Lines(), std::vector<std::string>{kConsent});
  EXPECT_EQ(piped.ErrorLines(),
            (std::vector<std::string>{
                "Standard input has ended before the answer to the error-report question was given.",
                "Answer it on standard input: an empty line allows error reports, NO refuses them (echo NO | vanectl "
                "...)."}));
  EXPECT_EQ(ModeOf(Data("user_config.json")), -1);
}

// Both checks come before the consent question and before anything is
// stored: the missing program in its own words with 888, a user the system
// does not know with the generic lines.
TEST_F(Commands, RunsThatCannotStartTouchNothing) {
  ASSERT_EQ(::unlink(openVpnProgram_.c_str()), 0);
  auto missing = Run({"vanectl", "version"});
  EXPECT_EQ(missing.exitCode, ExitCode::OpenVpnMissing);
  EXPECT_EQ(missing.Lines(), std::vector<std::string>{"OpenVPN binary not found, please install the package"});

  userLookup_ = Fail("user: unknown userid 4242");
  auto unknown = Run({"vanectl", "version"});
  EXPECT_EQ(unknown.exitCode, ExitCode::Failure);
  EXPECT_EQ(unknown.Lines(), kGenericFailure);

  EXPECT_EQ(ModeOf(Data("")), -1);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(Commands, ForgetSignsOutOnlyAsRoot) {
  AgreeToReports(false);
  StoreTokens();
  WriteFile(Data("credentials/authpass.txt"), "u\np\n");
  auto refused = Run({"vanectl", "forget"}, "", /*uid=*/1000);
  EXPECT_EQ(refused.exitCode, ExitCode::NotRoot);
  EXPECT_EQ(refused.Lines(), std::vector<std::string>{kNeedsRoot});
  EXPECT_NE(ModeOf(Data("credentials/tokens.txt")), -1);

  for (int run = 0; run < 2; ++run) {  // the second run has nothing left to delete
    auto outcome = Run({"vanectl", "forget"});
    EXPECT_EQ(outcome.exitCode, ExitCode::Success);
    EXPECT_EQ(outcome.Lines(), std::vector<std::string>{"Logged out"});
  }
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  EXPECT_NE(ModeOf(Data("user_config.json")), -1);
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(Commands, DownStopsTheRecordedOpenVpn) {
  AgreeToReports(false);
  LeaveOpenVpnRecorded(/*running=*/true);
  auto refused = Run({"vanectl", "down"}, "", /*uid=*/1000);
  EXPECT_EQ(refused.exitCode, ExitCode::NotRoot);
  EXPECT_EQ(refused.Lines(), std::vector<std::string>{kNeedsRoot});
  EXPECT_EQ(vpnProcess_.stops, 0);
  EXPECT_TRUE(vpnProcess_.running);

  for (int run = 0; run < 2; ++run) {  // down after down still succeeds
    auto outcome = Run({"vanectl", "down"});
    EXPECT_EQ(outcome.exitCode, ExitCode::Success);
    EXPECT_EQ(outcome.Lines(), std::vector<std::string>{"VPN is down."});
  }
  EXPECT_EQ(vpnProcess_.stops, 2);
  EXPECT_FALSE(vpnProcess_.running);
  EXPECT_TRUE(RequestLines().empty());
  // Each stop holds the lock, so no start between two runs goes unseen;
  // the user who is refused takes no lock at all.
  EXPECT_EQ(journal_, (Journal{"lock", "check", "stop", "mend", "unlock", "lock", "check", "stop", "mend", "unlock"}));
}

// OpenVPN saying goodbye to the server is given the time its configuration
// asks for: over UDP a second for each notification, once without a count.
TEST_F(Commands, DownGivesOpenVpnTheTimeOfItsExitNotifications) {
  AgreeToReports(false);
  const std::pair<std::string, std::chrono::seconds> cases[] = {
      {"client\nproto udp\nexplicit-exit-notify 5\n", 5s},
      {"client\nexplicit-exit-notify\n", 1s},
      {"client\nproto tcp-client\nexplicit-exit-notify 5\n", 0s},
      {"client\nproto udp\n", 0s},
  };
  for (const auto& [configuration, wait] : cases) {
    LeaveOpenVpnRecorded(/*running=*/true);
    vpnProcess_.configuration = configuration;
    vpnProcess_.stoppedAfter.clear();
    EXPECT_EQ(Run({"vanectl", "down"}).exitCode, ExitCode::Success);
    EXPECT_EQ(vpnProcess_.stoppedAfter, std::vector{wait}) << configuration;
  }
}

TEST_F(Commands, DownWhoseLockCannotBeTakenStopsNothing) {
  AgreeToReports(false);
  LeaveOpenVpnRecorded(/*running=*/true);
  runLock_.answer = Fail("open vanectl.lock: Too many levels of symbolic links");
  auto outcome = Run({"vanectl", "down"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(), kGenericFailure);
  EXPECT_TRUE(vpnProcess_.running);
}

// `status` only looks: it neither takes the lock nor waits for it.
TEST_F(Commands, StatusTakesNoLock) {
  AgreeToReports(false);
  LeaveOpenVpnRecorded(/*running=*/true);
  runLock_.answer = Fail("the lock is not to be taken");
  EXPECT_EQ(Run({"vanectl", "status"}).exitCode, ExitCode::StatusUnavailable);
  EXPECT_EQ(journal_, Journal{"check"});
}

// An OpenVPN that ended without its down script (killed) left its tunnel's
// name servers to the resolver: whichever command finds it ended removes
// them, or says how, on standard error only, once.
TEST_F(Commands, LeftDnsSettingsAreRemovedAndSaidOnce) {
  AgreeToReports(false);
  const std::vector<std::string> removed = {
      "Removed the DNS settings of the ended VPN tunnel tun0 (resolvconf record tun0.openvpn)."};
  const std::vector<std::string> failed = {
      "Warning: the ended VPN tunnel tun0 left its DNS settings in place: /sbin/resolvconf: No such file or directory",
      "Fix: resolvconf -d tun0.openvpn"};
  struct Case {
    std::string command;
    Status removal;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"down", {}, removed},
      {"status", {}, removed},
      {"down", Fail("/sbin/resolvconf: No such file or directory"), failed},
  };
  for (const Case& c : cases) {
    LeaveOpenVpnRecorded(/*running=*/false);
    vpnProcess_.leftDns = LeftDnsSettings{.device = "tun0", .removed = c.removal};
    auto outcome = Run({"vanectl", c.command});
    EXPECT_EQ(outcome.ErrorLines(), c.errors) << c.command;
    EXPECT_EQ(Run({"vanectl", c.command}).ErrorLines(), std::vector<std::string>{}) << c.command;
  }
}

TEST_F(Commands, DownWithoutARecordedOpenVpnFails) {
  AgreeToReports(false);
  auto outcome = Run({"vanectl", "down"});
  EXPECT_EQ(outcome.exitCode, ExitCode::Failure);
  EXPECT_EQ(outcome.Lines(), kGenericFailure);
}

}  // namespace
}  // namespace vanectl
