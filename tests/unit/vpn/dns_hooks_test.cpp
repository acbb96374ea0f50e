#include "vpn/dns_hooks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/file_io.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kBlock = "script-security 2\nup /scripts/update.sh\ndown /scripts/update.sh\ndown-pre\n\n";

class DNSHookInsertion : public testing::Test {
 protected:
  DNSHookInsertion() { WriteFile(Script(), "#!/bin/sh\n"); }

  std::string Script() const { return dir / "update.sh"; }
  std::string Config() const { return dir / "client.ovpn"; }
  // Shows the block as the test expects it, with this run's script path.
  std::string WithBlock(const std::string& text) const {
    std::string result = text;
    const std::string marker = "<block>";
    if (auto at = result.find(marker); at != std::string::npos) {
      std::string block = kBlock;
      for (std::size_t p; (p = block.find("/scripts/update.sh")) != std::string::npos;) block.replace(p, 18, Script());
      result.replace(at, marker.size(), block);
    }
    return result;
  }
  std::size_t EntriesInDir() const {
    std::size_t count = 0;
    DIR* directory = ::opendir(dir.path().c_str());
    while (::readdir(directory) != nullptr) ++count;
    ::closedir(directory);
    return count;
  }

  TempDir dir;
  DNSHooks hooks{Script(), dir / "update-fallback"};
};

struct PlacementCase {
  std::string name;
  std::string before;
  std::string after;  // "<block>" marks where the hook block lands
};

class HookPlacement : public DNSHookInsertion, public testing::WithParamInterface<PlacementCase> {};

TEST_P(HookPlacement, LandsAfterTheLineFollowingTheDirective) {
  WriteFile(Config(), GetParam().before);
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ReadFile(Config()), WithBlock(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HookPlacement,
    testing::Values(
        PlacementCase{"Typical", "client\nauth-user-pass\nremote\ncipher\n",
                      "client\nauth-user-pass\nremote\n<block>cipher\n"},
        PlacementCase{"FirstOfThree", "auth-user-pass\nremote\ncipher\n", "auth-user-pass\nremote\n<block>cipher\n"},
        PlacementCase{"OnlyTheFirstMatchCounts", "auth-user-pass\na\nauth-user-pass\nb\n",
                      "auth-user-pass\na\n<block>auth-user-pass\nb\n"},
        PlacementCase{"CommentMatches", "# auth-user-pass here\nx\ny\n", "# auth-user-pass here\nx\n<block>y\n"},
        PlacementCase{"LongerDirectiveMatches", "auth-user-pass-verify s\nx\ny\n", "auth-user-pass-verify s\nx\n<block>y\n"},
        PlacementCase{"MatchOnLastLine", "client\r\nauth-user-pass", "client\nauth-user-pass\n"},
        PlacementCase{"MatchBeforeLastLine", "auth-user-pass\r\nremote\r\n", "auth-user-pass\nremote\n"},
        PlacementCase{"NoMatch", "client\r\nremote", "client\nremote\n"},
        PlacementCase{"CaseSensitive", "AUTH-USER-PASS\nx\ny\n", "AUTH-USER-PASS\nx\ny\n"},
        PlacementCase{"Empty", "", ""},
        PlacementCase{"EmptyLinesKept", "\n\nauth-user-pass\n\n\n", "\n\nauth-user-pass\n\n<block>\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DNSHookInsertion, PrefersTheShScriptAndFallsBackToTheOther) {
  WriteFile(dir / "update-fallback", "");
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ReadFile(Config()), WithBlock("auth-user-pass\nx\n<block>y\n"));

  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ::unlink(Script().c_str());
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ReadFile(Config()), "auth-user-pass\nx\nscript-security 2\nup " + dir / "update-fallback" + "\ndown " +
                                    dir / "update-fallback" + "\ndown-pre\n\ny\n");
}

TEST_F(DNSHookInsertion, WithoutAnyScriptTheFileIsNotEvenRewritten) {
  ::unlink(Script().c_str());
  WriteFile(Config(), "auth-user-pass\r\nx\r\ny");
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ReadFile(Config()), "auth-user-pass\r\nx\r\ny");
}

TEST_F(DNSHookInsertion, RunningTwiceInsertsTwice) {
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ReadFile(Config()), WithBlock("auth-user-pass\nx\n<block>") + WithBlock("<block>y\n"));
}

TEST_F(DNSHookInsertion, OverlongLineLeavesTheFileUntouched) {
  const std::string longLine(65536, 'x');
  for (const std::string& content : {longLine + "\nauth-user-pass\nx\ny\n", "auth-user-pass\nx\ny\n" + longLine + "\n"}) {
    WriteFile(Config(), content);
    auto done = hooks.appendDNSLeakConfiguration(Config());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), Config() + ": line too long");
    EXPECT_EQ(ReadFile(Config()), content);
  }
}

TEST_F(DNSHookInsertion, MissingFileIsAnError) { EXPECT_FALSE(hooks.appendDNSLeakConfiguration(Config())); }

TEST_F(DNSHookInsertion, RewriteKeepsTheModeAndLeavesNoTemporaryFile) {
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ::chmod(Config().c_str(), 0640);
  const std::size_t entries = EntriesInDir();
  ASSERT_TRUE(hooks.appendDNSLeakConfiguration(Config()));
  EXPECT_EQ(ModeOf(Config()), 0640);
  EXPECT_EQ(EntriesInDir(), entries);
}

TEST_F(DNSHookInsertion, SearchCountsLinesFromOne) {
  WriteFile(Config(), "a\r\nb\nauth-user-pass");
  EXPECT_EQ(hooks.getLineInFile(Config()), 4);
  WriteFile(Config(), "a\nb\n");
  EXPECT_EQ(hooks.getLineInFile(Config()), -1);
  EXPECT_FALSE(hooks.getLineInFile(dir / "missing"));
}

TEST_F(DNSHookInsertion, PositionOutsideTheLinesInsertsNothing) {
  for (int position : {-1, 2, 3}) {
    WriteFile(Config(), "a\nb");
    ASSERT_TRUE(hooks.insertStringToFile(Config(), "X\n", position));
    EXPECT_EQ(ReadFile(Config()), "a\nb\n") << position;
  }
  ASSERT_TRUE(hooks.insertStringToFile(Config(), "X\n", 0));
  EXPECT_EQ(ReadFile(Config()), "X\na\nb\n");
}

TEST_F(DNSHookInsertion, LinesAllowAtMost65535BytesBeforeTheLineEnd) {
  const std::string longest(65535, 'x');
  WriteFile(Config(), longest + "\n" + longest);
  auto lines = hooks.file2lines(Config());
  ASSERT_TRUE(lines) << lines.error().text();
  EXPECT_EQ(*lines, (std::vector<std::string>{longest, longest}));

  WriteFile(Config(), "a\n" + longest + "x\n");
  EXPECT_FALSE(hooks.file2lines(Config()));
  WriteFile(Config(), longest + "\r\n");  // the "\r" counts
  EXPECT_FALSE(hooks.file2lines(Config()));
}

}  // namespace
}  // namespace vanectl
