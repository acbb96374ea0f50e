/*
 * Checks the directory tree that keeps the stored files of one home: its paths, the creation and
 * repair of its directories, the removal of leftover copies, and the saving and loading of
 * credentials, tokens and consent. Fixture tests begin with a tree already created in a temporary
 * home, while the creation tests prepare their own starting state. Files are compared byte for
 * byte and by mode, which pins the stored format as well as the interface. The ownership test
 * hands a directory to another user and therefore needs root.
 */
#include "host/data_directory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/current_user.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::FileSizeLimit;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class DataDirectoryTest : public testing::Test {
 protected:
  DataDirectoryTest() { EXPECT_TRUE(data_.CreateDirectories()); }

  // Spelled out here and not taken from DataDirectory, so a file stored in the wrong place shows
  // up as missing.
  std::string Data(const std::string& name) const { return dir_ / (".ostrevane/" + name); }

  // Declared before data_, which is built from its path.
  TempDir dir_;
  DataDirectory data_{dir_.Path()};
};

TEST(DataDirectoryPaths, LieInTheDataDirectoryOfTheHome) {
  // The doubled and trailing slashes must be gone from every path below.
  const DataDirectory data("/home//ann/");
  EXPECT_EQ(data.CredentialsFile(), "/home/ann/.ostrevane/credentials/authpass.txt");
  EXPECT_EQ(data.ArchiveDirectory(), "/home/ann/.ostrevane/tmp");
  EXPECT_EQ(data.ConfigurationDirectory(), "/home/ann/.ostrevane/configs");
  EXPECT_EQ(data.PidFile(), "/home/ann/.ostrevane/run/vanectl.pid");
  EXPECT_EQ(data.LockFile(), "/home/ann/.ostrevane/run/vanectl.lock");
  EXPECT_EQ(data.ConnectivityDirectory(), "/home/ann/.ostrevane/connectivity");
  EXPECT_EQ(data.ApiFallbackFile(), "/home/ann/.ostrevane/connectivity/status.json");
}

TEST(DataDirectoryCreation, CreatesTheDataDirectoriesPrivateToRoot) {
  TempDir dir;
  const DataDirectory data(dir.Path());
  EXPECT_EQ(ModeOf(dir / ".ostrevane"), -1);  // building only computes the paths
  // With a mask of 022 a directory requested as 0755 would keep that mode, so the 0700 expected
  // below must come from the request and not from a strict inherited mask.
  const mode_t old = ::umask(022);
  EXPECT_TRUE(data.CreateDirectories());
  ::umask(old);
  for (const char* name : {"", "credentials", "tmp", "configs", "run"}) {
    EXPECT_EQ(ModeOf(dir / (".ostrevane/" + std::string(name))), 0700) << name;
  }
  EXPECT_EQ(ModeOf(dir / ".ostrevane/user_config.json"), -1);
}

// A careless "chmod -R" opens what is stored to every user: set back before
// anything is written; a mode narrower than ours stays.
TEST(DataDirectoryCreation, MakesExistingDirectoriesPrivateAgain) {
  TempDir dir;
  // The data directory itself comes first, since the others are made inside it. Each mode is set
  // again by chmod, because mkdir applies the mask and could narrow it.
  const std::pair<std::string, mode_t> cases[] = {
      {"", 0755}, {"credentials", 0777}, {"run", 0701}, {"connectivity", 0770}, {"tmp", 0500}};
  for (const auto& [name, mode] : cases) {
    ::mkdir((dir / (".ostrevane/" + name)).c_str(), mode);
    ::chmod((dir / (".ostrevane/" + name)).c_str(), mode);
  }
  EXPECT_TRUE(DataDirectory(dir.Path()).CreateDirectories());
  for (const auto& [name, mode] : cases) {
    // Only the bits for group and others are taken away: 0777, 0770 and 0701 all become 0700,
    // while 0500 has none of them and stays.
    EXPECT_EQ(ModeOf(dir / (".ostrevane/" + name)), mode == 0500 ? 0500 : 0700) << name;
  }
}

TEST(DataDirectoryCreation, RefusesADirectoryOfAnotherUser) {
  TempDir dir;
  ::mkdir((dir / ".ostrevane").c_str(), 0700);
  ::mkdir((dir / ".ostrevane/run").c_str(), 0777);
  ::chmod((dir / ".ostrevane/run").c_str(), 0777);
  // The parent directory is private and our own, so the refusal can only be about this one.
  ASSERT_EQ(::chown((dir / ".ostrevane/run").c_str(), 1000, 1000), 0) << "needs root";
  auto created = DataDirectory(dir.Path()).CreateDirectories();
  ASSERT_FALSE(created);
  // The message names the directory, both user ids and the command that repairs it; user id 0 is
  // the one the test runs as.
  EXPECT_EQ(created.error().Text(), "Refusing " + dir / ".ostrevane/run" +
                                        ": it belongs to user id 1000, not to user id 0. Fix: chown -R 0 " +
                                        dir / ".ostrevane/run");
  EXPECT_EQ(ModeOf(dir / ".ostrevane/run"), 0777);  // not touched
}

TEST(DataDirectoryCreation, HomeThatDoesNotExistIsQuietThenSavingFails) {
  TempDir dir;
  const DataDirectory data(dir / "gone");
  // A missing home counts as success here and is not created; the problem surfaces only when
  // something has to be stored.
  EXPECT_TRUE(data.CreateDirectories());
  EXPECT_EQ(ModeOf(dir / "gone"), -1);
  EXPECT_FALSE(data.SaveTokens({.renewToken = "r", .token = "t"}).has_value());
  EXPECT_FALSE(data.SaveCredentials("u", "p").has_value());
}

// Every directory where runs write new copies is cleaned of those that
// killed runs left; stored files, and what the archives unpacked, stay.
TEST_F(DataDirectoryTest, RemoveLeftoversCleansEveryDirectoryOfStoredFiles) {
  ::mkdir(Data("connectivity").c_str(), 0700);
  ::mkdir(Data("configs/de-fra").c_str(), 0700);
  // One stored file for each directory that gets cleaned, including one unpacked below a location
  // in "configs".
  const std::vector<std::string> stored = {"user_config.json", "credentials/authpass.txt", "tmp/de-fra.zip",
                                           "run/vanectl.pid",  "connectivity/status.json", "configs/de-fra/ca.crt"};
  for (const std::string& name : stored) {
    WriteFile(Data(name), "stored");
    // For a name without a slash, rfind gives npos, and adding one wraps to 0, so the directory
    // part is empty. For "tmp/de-fra.zip" it is 4, which makes the copy "tmp/.de-fra.zip.Abc123".
    const std::size_t slash = name.rfind('/') + 1;
    WriteFile(Data(name.substr(0, slash) + "." + name.substr(slash) + ".Abc123"), "left by a killed run");
  }
  ::mkdir(Data("configs/.de-fra.Abc123").c_str(), 0700);
  // A location's entries are the archive's, which the service names: one
  // named as a copy of nothing there is no copy of ours.
  WriteFile(Data("configs/de-fra/.nl-ams.ovpn.Abc123"), "shipped");
  data_.RemoveLeftovers();
  EXPECT_EQ(ReadFile(Data("configs/de-fra/.nl-ams.ovpn.Abc123")), "shipped");
  for (const std::string& name : stored) {
    EXPECT_EQ(ReadFile(Data(name)), "stored") << name;
    const std::size_t slash = name.rfind('/') + 1;
    const std::string copy = name.substr(0, slash) + "." + name.substr(slash) + ".Abc123";
    EXPECT_EQ(ModeOf(Data(copy)), -1) << copy;
  }
  // A leftover may also be a whole directory, here a copy of the location "de-fra" that stands
  // beside it.
  EXPECT_EQ(ModeOf(Data("configs/.de-fra.Abc123")), -1);
}

TEST_F(DataDirectoryTest, LoadsTheConsentRecord) {
  WriteFile(Data("user_config.json"), R"({"monitorErrors":true,"monitorAgreed":true})");
  const ReportConsent config = data_.LoadReportConsent();
  EXPECT_TRUE(config.monitorErrors);
  EXPECT_TRUE(config.monitorAgreed);
}

TEST_F(DataDirectoryTest, MissingOrMalformedConsentReadsAsUnanswered) {
  // The second content is valid JSON, but broken over two lines, and still reads as unanswered.
  // Whatever saves the record has to keep it on one line.
  for (const char* content : {"", "{\n\"monitorErrors\":true,\"monitorAgreed\":true}", "not json"}) {
    WriteFile(Data("user_config.json"), content);
    const ReportConsent config = data_.LoadReportConsent();
    EXPECT_FALSE(config.monitorErrors) << content;
    EXPECT_FALSE(config.monitorAgreed) << content;
  }
  ::unlink(Data("user_config.json").c_str());
  EXPECT_FALSE(data_.LoadReportConsent().monitorAgreed);
}

TEST_F(DataDirectoryTest, SavesConsentCompactWithoutNewline) {
  ASSERT_TRUE(data_.SaveReportConsent({.monitorErrors = false, .monitorAgreed = true}));
  // A false value is left out altogether, so loading must take a missing key as false.
  EXPECT_EQ(ReadFile(Data("user_config.json")), R"({"monitorAgreed":true})");
  ASSERT_TRUE(data_.SaveReportConsent({.monitorErrors = true, .monitorAgreed = true}));
  EXPECT_EQ(ReadFile(Data("user_config.json")), R"({"monitorErrors":true,"monitorAgreed":true})");
}

TEST_F(DataDirectoryTest, SecretFilesAreSavedAs0600EvenOverLooserFiles) {
  // The existing file is made readable to others first, which shows that a save does not inherit
  // the looser mode.
  WriteFile(Data("credentials/tokens.txt"), "old");
  ::chmod(Data("credentials/tokens.txt").c_str(), 0644);
  ASSERT_TRUE(data_.SaveTokens({.renewToken = "", .token = "access"}).has_value());
  ASSERT_TRUE(data_.SaveCredentials("user", "pa ss").has_value());
  // The empty renew token still gets its own line; without that line the tokens could not be read
  // back.
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "access\n\n");
  EXPECT_EQ(ReadFile(Data("credentials/authpass.txt")), "user\npa ss\n");
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), 0600);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), 0600);
}

// A save that fails half-way (a full disk, an I/O error) leaves the stored
// file whole, and nothing beside it.
TEST_F(DataDirectoryTest, FailedSaveLeavesTheStoredFileAsItWas) {
  struct Case {
    std::string file;
    std::function<Status()> save;
  };
  const Case cases[] = {
      {"credentials/authpass.txt", [&] { return data_.SaveCredentials("a-longer-user", "a-longer-password"); }},
      {"credentials/tokens.txt", [&] { return data_.SaveTokens({.renewToken = "renew-token", .token = "access"}); }},
      {"user_config.json", [&] { return data_.SaveReportConsent({.monitorErrors = true, .monitorAgreed = true}); }},
  };
  for (const Case& c : cases) {
    // The old content is exactly 8 bytes, the limit set below, and every new content is longer, so
    // each save must fail while writing.
    WriteFile(Data(c.file), "old\nold\n");
    Status saved;
    {
      // The inner scope lifts the limit again before the checks and before the next case writes
      // its old content.
      const FileSizeLimit limit(8);
      saved = c.save();
    }
    EXPECT_FALSE(saved) << c.file;
    EXPECT_EQ(ReadFile(Data(c.file)), "old\nold\n") << c.file;
    const std::filesystem::path path(Data(c.file));
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(path.filename().string() + ".")) << entry.path();
    }
  }
}

TEST_F(DataDirectoryTest, SavedTokensReadBack) {
  ASSERT_TRUE(data_.SaveTokens({.renewToken = "renew", .token = "access"}).has_value());
  // The access token comes first and the renew token second, and reading relies on that order.
  EXPECT_EQ(ReadFile(Data("credentials/tokens.txt")), "access\nrenew\n");
  auto tokens = data_.ReadTokens();
  ASSERT_TRUE(tokens) << tokens.error().Text();
  EXPECT_EQ(tokens->token, "access");
  EXPECT_EQ(tokens->renewToken, "renew");
}

struct TokensCase {
  const char* content;
  // When false, reading must fail and the two expected values below are not looked at.
  bool ok;
  const char* token;
  const char* renew;
};

TEST_F(DataDirectoryTest, ReadsTokensByTheLineRules) {
  const std::string overlong(4096, 'x');
  // A carriage return before the line end is dropped, the last line may lack its newline, and
  // lines after the second are ignored. The second line may be empty but must exist: "acc\n\n" is
  // accepted, "acc\n" is not.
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
    auto tokens = data_.ReadTokens();
    // Fatal, since the lines below use the tokens, which exist only after a successful read.
    ASSERT_EQ(tokens.has_value(), c.ok) << c.content;
    if (!c.ok) continue;
    EXPECT_EQ(tokens->token, c.token);
    EXPECT_EQ(tokens->renewToken, c.renew);
  }
  // A line over the 4096-byte buffer is a read error: no tokens are stored.
  WriteFile(Data("credentials/tokens.txt"), "acc\n" + overlong + "\n");
  EXPECT_FALSE(data_.ReadTokens().has_value());
  ::unlink(Data("credentials/tokens.txt").c_str());
  // A missing file is an error as well, not a pair of empty tokens.
  EXPECT_FALSE(data_.ReadTokens().has_value());
}

TEST_F(DataDirectoryTest, ForgetDeletesOnlyCredentialsAndTokens) {
  ASSERT_TRUE(data_.SaveTokens({.renewToken = "r", .token = "t"}).has_value());
  ASSERT_TRUE(data_.SaveCredentials("u", "p").has_value());
  ASSERT_TRUE(data_.SaveReportConsent({.monitorErrors = false, .monitorAgreed = true}));
  data_.ForgetCredentials();
  data_.ForgetCredentials();  // nothing left: still quiet
  EXPECT_EQ(ModeOf(Data("credentials/tokens.txt")), -1);
  EXPECT_EQ(ModeOf(Data("credentials/authpass.txt")), -1);
  // The consent answer outlives the credentials, and the emptied directory stays in place with its
  // private mode.
  EXPECT_NE(ModeOf(Data("user_config.json")), -1);
  EXPECT_EQ(ModeOf(Data("credentials")), 0700);
}

TEST(RequireRoot, ChecksTheUserId) {
  // The user is passed in, so both outcomes can be tested whoever runs the test; the user id
  // decides.
  EXPECT_TRUE(RequireRoot({.uid = 0, .home = "/root"}).has_value());
  auto refused = RequireRoot({.uid = 1000, .home = "/home/ann"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "Ostrevane requires root privileges, please use sudo!");
  EXPECT_EQ(refused.error().Kind(), ErrorKind::NotRoot);
}

}  // namespace
}  // namespace vanectl
