// `login`: the sign-in alone, its answers typed, piped in or, for the
// password, read from a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frontend/support/session_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

using testing_support::FakeTransport;
using testing_support::JsonAnswer;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::SessionFixture;
using testing_support::WriteFile;

// No prompt ends in a newline, and piped answers are not echoed, so the next text can land on the
// same line. The tests therefore join these strings to build the lines they expect.
const std::string kEmailPrompt = "Enter Ostrevane account email: ";
const std::string kPasswordPrompt = "Enter Ostrevane account Password: ";
const std::string kCodePrompt = "Enter your 2FA code: ";

// Consent answered, signed out; the account asks for a one-time code.
class Login : public SessionFixture {
 protected:
  void SetUp() override {
    AgreeToReports(false);
    ServeDemoAccount();
    // The 423 answer already carries the token pair but makes the program ask for the code. The
    // activation returns no body, so the pair stored in the end is the one from here.
    transport_.Script("POST /v1/auth/login", JsonAnswer(423, {{"token", "t1"}, {"renewToken", "r1"}}));
    transport_.Script("POST /v1/auth/activate", FakeTransport::Answer{.status = 204, .body = ""});
  }
  // chmod sets the mode after writing, so the umask has no say in it. Each call writes the same
  // path and replaces the file of an earlier one.
  std::string PasswordFile(const std::string& content, mode_t mode = 0600) {
    const std::string path = tools_ / "password";
    WriteFile(path, content);
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Expects the credentials in the first request of the run, so `sent` must hold nothing older. A
  // login stores both the tokens and the OpenVPN credentials, yet starts no OpenVPN.
  void ExpectSignedInWith(const std::string& password) {
    ASSERT_FALSE(transport_.sent.empty());
    EXPECT_EQ(transport_.sent[0].body, R"({"username":"ann@example.com","password":")" + password + R"("})");
    EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "t1\nr1\n");
    EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "svc-demo\nsvc-secret\n");
    EXPECT_TRUE(vpnProcess_.started.empty());
  }
};

TEST_F(Login, SignsInFromPipedAnswersAndConnectsNothing) {
  // One line for each question, in the order asked: email, password, code.
  auto outcome = Run({"vanectl", "login"}, "ann@example.com\nsecret\n123456\n");
  EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.errors;
  EXPECT_EQ(outcome.Lines(), (std::vector<std::string>{kEmailPrompt + kPasswordPrompt, kCodePrompt + "Logged in"}));
  ExpectSignedInWith("secret");
  EXPECT_EQ(transport_.sent[1].body, R"({"otp":"123456"})");
  // Signed in: a second login asks nothing and stores the credentials anew.
  auto again = Run({"vanectl", "login"});
  EXPECT_EQ(again.exitCode, ExitCode::Success);
  EXPECT_EQ(again.Lines(), std::vector<std::string>{"Logged in"});
}

TEST_F(Login, PasswordFileTakesThePasswordPromptsPlace) {
  // The blanks and the newline around the password must go while the inner space stays: " from
  // file \n" is sent as "from file".
  const std::string file = PasswordFile(" from file \n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"vanectl", "login", "--password-file", file},
        std::vector<std::string>{"vanectl", "login", "--password-file=" + file}}) {
    ::unlink(Data("credentials/tokens.txt").c_str());
    // Each round has to begin signed out and with an empty record: with tokens present the login
    // asks nothing, and the check below looks at the first request sent.
    transport_.sent.clear();
    // Holds no password line, so a password prompt shown by mistake would swallow the code.
    auto outcome = Run(args, "ann@example.com\n123456\n");
    EXPECT_EQ(outcome.exitCode, ExitCode::Success) << outcome.errors;
    EXPECT_EQ(outcome.Lines(), (std::vector<std::string>{kEmailPrompt, kCodePrompt + "Logged in"}));
    ExpectSignedInWith("from file");
  }
}

// Refused before anything is asked or sent.
TEST_F(Login, CommandLinesItCannotFollowEndBeforeAnyQuestion) {
  const std::string open = PasswordFile("secret\n", 0644);
  // A misspelt option is named without its value, so --pasword-file=x is reported as
  // --pasword-file, and an ESC typed into an option is printed as a question mark.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"vanectl", "login", "--password-file", open},
       "Refusing the password file " + open + ": others may open it (chmod 600 " + open + ")"},
      {{"vanectl", "login", "--password-file", tools_ / "missing"},
       "Refusing the password file " + tools_ / "missing" + ": No such file or directory"},
      {{"vanectl", "login", "--password-file"}, "The option --password-file needs a value: --password-file FILE"},
      {{"vanectl", "login", "--pasword-file=x"}, "Unknown option: --pasword-file"},
      {{"vanectl", "login", "--tcp\x1b[2J"}, "Unknown option: --tcp?[2J"},
  };
  for (const auto& [args, error] : cases) {
    // The answers would suffice for a full login, so a command line accepted by mistake would go
    // on and show in the output or the requests.
    auto outcome = Run(args, "ann@example.com\nsecret\n123456\n");
    EXPECT_EQ(outcome.exitCode, ExitCode::Usage) << error;
    EXPECT_EQ(outcome.output, "") << error;
    EXPECT_EQ(outcome.ErrorLines(), std::vector<std::string>{error});
  }
  EXPECT_TRUE(RequestLines().empty());
  // No mode to read means that no tokens were stored by any of the cases.
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
}

TEST_F(Login, NeedsRoot) {
  // The same answers succeed in the first test, so the uid of 1000 is the only reason to refuse.
  auto outcome = Run({"vanectl", "login"}, "ann@example.com\nsecret\n123456\n", 1000);
  EXPECT_EQ(outcome.exitCode, ExitCode::NotRoot);
  EXPECT_TRUE(RequestLines().empty());
}

}  // namespace
}  // namespace vanectl
