#include "host/os.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class RecordingReporter : public ErrorReporter {
 public:
  void Configure(const ReportSettings&) override { ++configured; }
  void Send(std::string_view) override {}
  int configured = 0;
};

class HostManager : public testing::Test {
 protected:
  HostSettings Settings(std::string home, uid_t uid = 0) {
    HostSettings settings;
    settings.lookupUser = [home, uid]() -> Result<UserRecord> { return UserRecord{uid, home}; };
    settings.openVPNExec = "/bin/true";
    settings.statusPath = dir / "openvpn.status";
    settings.clearCommand = "true";
    return settings;
  }
  std::unique_ptr<OS> Build(std::string home, uid_t uid = 0) {
    auto os = OS::BuildOSManager({"vanectl"}, reporter, Settings(std::move(home), uid));
    EXPECT_TRUE(os.has_value());
    return os ? std::move(*os) : nullptr;
  }
  std::string Data(const std::string& name) { return dir / (".ostrevane/" + name); }

  TempDir dir;
  RecordingReporter reporter;
};

TEST_F(HostManager, CreatesTheDataDirectoriesPrivateToRoot) {
  mode_t old = ::umask(022);
  auto os = Build(dir.path());
  ::umask(old);
  for (const char* name : {"", "credentials", "tmp", "configs", "run"}) {
    EXPECT_EQ(ModeOf(Data(name)), 0700) << name;
  }
  EXPECT_EQ(os->GetBasePath(), dir / ".ostrevane");
  EXPECT_EQ(ModeOf(Data("user_config.json")), -1);
}

TEST_F(HostManager, KeepsExistingDirectoriesAsTheyAre) {
  ::mkdir((dir / ".ostrevane").c_str(), 0755);
  Build(dir.path());
  EXPECT_EQ(ModeOf(Data("")), 0755);
}

TEST_F(HostManager, MissingOpenVPNProgramEndsWith888) {
  HostSettings settings = Settings(dir.path());
  settings.openVPNExec = dir / "no-openvpn";
  auto os = OS::BuildOSManager({"vanectl"}, reporter, settings);
  ASSERT_FALSE(os.has_value());
  ASSERT_NE(os.error().AsContext(), nullptr);
  EXPECT_EQ(os.error().text(), "OpenVPN binary not found, please install the package");
  EXPECT_EQ(os.error().AsContext()->GetContext(), 888);
}

TEST_F(HostManager, FailedUserLookupIsReturned) {
  HostSettings settings = Settings(dir.path());
  settings.lookupUser = []() -> Result<UserRecord> { return Fail("user: unknown userid 4242"); };
  auto os = OS::BuildOSManager({"vanectl"}, reporter, settings);
  ASSERT_FALSE(os.has_value());
  EXPECT_EQ(os.error().AsContext(), nullptr);
}

TEST_F(HostManager, HomeThatDoesNotExistStillBuildsThenSavingFails) {
  auto os = Build(dir / "gone");
  EXPECT_FALSE(os->SaveTokens({.renewToken = "r", .token = "t"}).has_value());
}

TEST_F(HostManager, LoadsConsentAndConfiguresReportsOnlyWhenAllowed) {
  ::mkdir((dir / ".ostrevane").c_str(), 0700);
  WriteFile(Data("user_config.json"), R"({"monitorErrors":true,"monitorAgreed":true})");
  auto os = Build(dir.path());
  EXPECT_TRUE(os->GetUserConfig().monitorErrors);
  EXPECT_TRUE(os->GetUserConfig().monitorAgreed);
  EXPECT_EQ(reporter.configured, 1);
}

TEST_F(HostManager, ConsentSpreadOverLinesReadsAsUnanswered) {
  ::mkdir((dir / ".ostrevane").c_str(), 0700);
  WriteFile(Data("user_config.json"), "{\n\"monitorErrors\":true,\"monitorAgreed\":true}");
  auto os = Build(dir.path());
  EXPECT_FALSE(os->GetUserConfig().monitorAgreed);
  EXPECT_EQ(reporter.configured, 0);
}

TEST_F(HostManager, SavesConsentCompactWithoutNewline) {
  auto os = Build(dir.path());
  os->GetUserConfig() = {.monitorErrors = false, .monitorAgreed = true};
  os->SaveUserConfig();
  EXPECT_EQ(ReadFile(Data("user_config.json")), R"({"monitorAgreed":true})");
}

TEST_F(HostManager, SecretFilesAreSavedAs0600EvenOverLooserFiles) {
  auto os = Build(dir.path());
  WriteFile(Data("credentials/tokens.txt"), "old");
  ::chmod(Data("credentials/tokens.txt").c_str(), 0644);
  ASSERT_TRUE(os->SaveTokens({.renewToken = "", .token = "access"}).has_value());
  ASSERT_TRUE(os->SaveCredentials("user", "pa ss").has_value());
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "access\n\n");
  EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "user\npa ss\n");
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), 0600);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), 0600);
}

struct TokensCase {
  const char* content;
  bool ok;
  const char* token;
  const char* renew;
};

TEST_F(HostManager, ReadsTokensByTheLineRules) {
  auto os = Build(dir.path());
  const std::string overlong(4096, 'x');
  const TokensCase cases[] = {
      {"acc\nren\n", true, "acc", "ren"},
      {"acc\r\nren\r\n", true, "acc", "ren"},
      {"acc\nren", true, "acc", "ren"},
      {"acc\n\n", true, "acc", ""},
      {"acc\nren\nextra\n", true, "acc", "ren"},
      {"acc\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const TokensCase& c : cases) {
    WriteFile(Data("credentials/tokens.txt"), c.content);
    auto tokens = os->ReadTokens();
    ASSERT_EQ(tokens.has_value(), c.ok) << c.content;
    if (!c.ok) continue;
    EXPECT_EQ(tokens->token, c.token);
    EXPECT_EQ(tokens->renewToken, c.renew);
  }
  // A line over the 4096-byte buffer is a read error: no tokens are stored.
  WriteFile(Data("credentials/tokens.txt"), "acc\n" + overlong + "\n");
  EXPECT_FALSE(os->ReadTokens().has_value());
}

TEST_F(HostManager, ForgetDeletesOnlyCredentialsAndTokens) {
  auto os = Build(dir.path());
  ASSERT_TRUE(os->SaveTokens({.renewToken = "r", .token = "t"}).has_value());
  ASSERT_TRUE(os->SaveCredentials("u", "p").has_value());
  os->GetUserConfig().monitorAgreed = true;
  os->SaveUserConfig();
  os->ForgetCredentials();
  os->ForgetCredentials();  // nothing left: still quiet
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  EXPECT_NE(ModeOf(Data("user_config.json")), -1);
}

TEST_F(HostManager, RootCheckByUserId) {
  EXPECT_TRUE(Build(dir.path(), 0)->IsUserRoot().has_value());
  auto refused = Build(dir.path(), 1000)->IsUserRoot();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Ostrevane requires root privileges, please use sudo!");
  EXPECT_EQ(refused.error().AsContext()->GetContext(), 666);
}

TEST_F(HostManager, ClearReportsNoRowsWithoutATerminal) {
  auto os = Build(dir.path());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int saved = ::dup(0);
  ::dup2(fds[0], 0);
  EXPECT_EQ(os->Clear(), -1);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(HostManager, UserAgentNamesVersionAndSystem) {
  EXPECT_EQ(Build(dir.path())->BuildUserAgentString(), "1.1.0 linux");
}

}  // namespace
}  // namespace vanectl
