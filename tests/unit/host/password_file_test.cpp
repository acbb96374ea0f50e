#include "host/password_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A password file as the user leaves it: theirs alone, mode 0600.
void WritePrivate(const std::string& path, const std::string& content) {
  WriteFile(path, content);
  ::chmod(path.c_str(), 0600);
}

TEST(PasswordFile, TakesTheFirstLineOfAFileOfTheUsersAlone) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"secret\n", "secret"},
      {"  secret \r\nsecond line\n", "secret"},
      {"no line end", "no line end"},
  };
  for (const auto& [content, password] : cases) {
    WritePrivate(dir / "password", content);
    EXPECT_EQ(ReadPasswordFile(dir / "password"), password) << content;
  }
}

struct RefusedFile {
  const char* name;
  std::function<void(const TempDir&)> make;  // leaves the file to refuse at dir/"password"
  std::string reason;
};

TEST(PasswordFile, RefusesAFileThatIsNoSecretOrNoPassword) {
  const RefusedFile cases[] = {
      {"missing", [](const TempDir&) {}, "No such file or directory"},
      {"empty", [](const TempDir& dir) { WritePrivate(dir / "password", ""); }, "it holds no password"},
      {"blank", [](const TempDir& dir) { WritePrivate(dir / "password", " \n"); }, "it holds no password"},
      {"readable by the group",
       [](const TempDir& dir) {
         WritePrivate(dir / "password", "secret\n");
         ::chmod((dir / "password").c_str(), 0640);
       },
       "others may open it (chmod 600 "},
      {"a link",
       [](const TempDir& dir) {
         WritePrivate(dir / "target", "secret\n");
         EXPECT_EQ(::symlink((dir / "target").c_str(), (dir / "password").c_str()), 0);
       },
       "it is a symbolic link; name the file itself"},
      {"a directory", [](const TempDir& dir) { ::mkdir((dir / "password").c_str(), 0700); },
       "it is not a regular file"},
      {"a FIFO", [](const TempDir& dir) { ::mkfifo((dir / "password").c_str(), 0600); }, "it is not a regular file"},
  };
  for (const RefusedFile& c : cases) {
    TempDir dir;
    c.make(dir);
    auto read = ReadPasswordFile(dir / "password");
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().Kind(), ErrorKind::Usage) << c.name;
    EXPECT_TRUE(read.error().Text().starts_with("Refusing the password file " + (dir / "password") + ": " + c.reason))
        << c.name << ": " << read.error().Text();
  }
}

}  // namespace
}  // namespace vanectl
