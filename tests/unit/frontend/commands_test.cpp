// Command words, the help text, the consent question and sign-out, run as
// whole command lines.
#include <gtest/gtest.h>

#include "frontend/facade_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::FacadeFixture;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_support::kGenericFailure;
using testing_support::Shell;

const std::string kConsent =
    "Ostrevane would like to send error reports to Ostrevane servers to improve our service and user experience. "
    "To disable error reporting, input the word (\"NO\") and press ENTER.";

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
          name + " down - kills already running vpn client",
          name + " status - show status",
          name + " forget - logouts from the app",
          name + " version - shows version",
          ""};
}

class Commands : public FacadeFixture {};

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
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines(), c.lines) << (c.args.size() > 1 ? c.args[1] : "<none>");
  }
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(Commands, VersionRunLeavesAnEmptyAnyRouteRecord) {
  AgreeToReports(false);
  Run({"vanectl", "version"});
  EXPECT_EQ(ReadFile(Data("connectivity/status.json")), "{}");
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
    EXPECT_EQ(outcome.exitCode, 0) << c.input;
    EXPECT_EQ(outcome.lines(), (std::vector<std::string>{kConsent, "1.1.0"})) << c.input;
    EXPECT_EQ(ReadFile(Data("user_config.json")), c.stored) << c.input;
  }
  // Answered once, never asked again.
  EXPECT_EQ(Run({"vanectl", "version"}).lines(), std::vector<std::string>{"1.1.0"});
}

TEST_F(Commands, ConsentAtEndOfInputFailsAndStoresNothing) {
  auto outcome = Run({"vanectl", "help"}, "");
  EXPECT_EQ(outcome.exitCode, Shell(678));
  std::vector<std::string> expected{kConsent};
  expected.insert(expected.end(), kGenericFailure.begin(), kGenericFailure.end());
  EXPECT_EQ(outcome.lines(), expected);
  EXPECT_EQ(ModeOf(Data("user_config.json")), -1);
}

TEST_F(Commands, MissingOpenVPNEndsEveryCommandWith888) {
  ::unlink(openvpn.c_str());
  for (const char* word : {"help", "version", "forget"}) {
    auto outcome = Run({"vanectl", word});
    EXPECT_EQ(outcome.exitCode, Shell(888)) << word;
    EXPECT_EQ(outcome.lines(), std::vector<std::string>{"OpenVPN binary not found, please install the package"});
  }
  EXPECT_EQ(ModeOf(Data("connectivity/status.json")), -1);  // no record exists to save
}

TEST_F(Commands, ForgetSignsOutOnlyAsRoot) {
  AgreeToReports(false);
  SignIn();
  WriteFile(Data("credentials/authpass.txt"), "u\np\n");
  auto refused = Run({"vanectl", "forget"}, "", /*uid=*/1000);
  EXPECT_EQ(refused.exitCode, Shell(666));
  EXPECT_EQ(refused.lines(), std::vector<std::string>{"Ostrevane requires root privileges, please use sudo!"});
  EXPECT_NE(ModeOf(Data("credentials/tokens.txt")), -1);

  for (int run = 0; run < 2; ++run) {  // the second run has nothing left to delete
    auto outcome = Run({"vanectl", "forget"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines(), std::vector<std::string>{"Logged out"});
  }
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  EXPECT_NE(ModeOf(Data("user_config.json")), -1);
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(Commands, DownStopsTheRecordedOpenVPN) {
  AgreeToReports(false);
  EXPECT_EQ(Run({"vanectl", "down"}, "", 1000).exitCode, Shell(666));
  auto noPidFile = Run({"vanectl", "down"});
  EXPECT_EQ(noPidFile.exitCode, Shell(678));
  EXPECT_EQ(noPidFile.lines(), kGenericFailure);

  pid_t openvpnPid = StartRecordedOpenVPN();
  WriteFile(statusFile, "TUN/TAP read bytes,1\n");
  for (int run = 0; run < 2; ++run) {  // down after down still succeeds
    auto outcome = Run({"vanectl", "down"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines(), std::vector<std::string>{"VPN is down."});
  }
  EXPECT_FALSE(Alive(openvpnPid));
  EXPECT_EQ(ModeOf(statusFile), -1);
}

}  // namespace
}  // namespace vanectl
