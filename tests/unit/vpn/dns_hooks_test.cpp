#include "vpn/dns_hooks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kBlock = "script-security 2\nup /scripts/update.sh\ndown /scripts/update.sh\ndown-pre\n\n";

class DnsHookInsertion : public testing::Test {
 protected:
  DnsHookInsertion() { WriteFile(Script(), "#!/bin/sh\n"); }

  std::string Script() const { return dir_ / "update.sh"; }
  std::string Config() const { return dir_ / "client.ovpn"; }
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
    DIR* directory = ::opendir(dir_.Path().c_str());
    while (::readdir(directory) != nullptr) ++count;
    ::closedir(directory);
    return count;
  }

  TempDir dir_;
  DnsHooks hooks_{Script(), dir_ / "update-fallback"};
};

struct PlacementCase {
  std::string name;
  std::string before;
  std::string after;  // "<block>" marks where the hook block lands
};

class HookPlacement : public DnsHookInsertion, public testing::WithParamInterface<PlacementCase> {};

TEST_P(HookPlacement, LandsAfterTheLineFollowingTheDirective) {
  WriteFile(Config(), GetParam().before);
  ASSERT_TRUE(hooks_.AddTo(Config()));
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
        PlacementCase{"LongerDirectiveMatches", "auth-user-pass-verify s\nx\ny\n",
                      "auth-user-pass-verify s\nx\n<block>y\n"},
        PlacementCase{"MatchOnLastLine", "client\r\nauth-user-pass", "client\nauth-user-pass\n"},
        PlacementCase{"MatchBeforeLastLine", "auth-user-pass\r\nremote\r\n", "auth-user-pass\nremote\n"},
        PlacementCase{"NoMatch", "client\r\nremote", "client\nremote\n"},
        PlacementCase{"CaseSensitive", "AUTH-USER-PASS\nx\ny\n", "AUTH-USER-PASS\nx\ny\n"},
        PlacementCase{"Empty", "", ""},
        PlacementCase{"EmptyLinesKept", "\n\nauth-user-pass\n\n\n", "\n\nauth-user-pass\n\n<block>\n"}),
    [](const auto& instance) { return instance.param.name; });

TEST_F(DnsHookInsertion, PrefersTheShScriptAndFallsBackToTheOther) {
  WriteFile(dir_ / "update-fallback", "");
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ASSERT_TRUE(hooks_.AddTo(Config()));
  EXPECT_EQ(ReadFile(Config()), WithBlock("auth-user-pass\nx\n<block>y\n"));

  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ::unlink(Script().c_str());
  ASSERT_TRUE(hooks_.AddTo(Config()));
  EXPECT_EQ(ReadFile(Config()), "auth-user-pass\nx\nscript-security 2\nup " + dir_ / "update-fallback" + "\ndown " +
                                    dir_ / "update-fallback" + "\ndown-pre\n\ny\n");
}

TEST_F(DnsHookInsertion, WithoutAnyScriptTheFileIsNotEvenRewritten) {
  ::unlink(Script().c_str());
  WriteFile(Config(), "auth-user-pass\r\nx\r\ny");
  ASSERT_TRUE(hooks_.AddTo(Config()));
  EXPECT_EQ(ReadFile(Config()), "auth-user-pass\r\nx\r\ny");
}

TEST_F(DnsHookInsertion, RunningTwiceInsertsTwice) {
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ASSERT_TRUE(hooks_.AddTo(Config()));
  ASSERT_TRUE(hooks_.AddTo(Config()));
  EXPECT_EQ(ReadFile(Config()), WithBlock("auth-user-pass\nx\n<block>") + WithBlock("<block>y\n"));
}

TEST_F(DnsHookInsertion, OverlongLineLeavesTheFileUntouched) {
  const std::string longLine(65536, 'x');
  for (const std::string& content :
       {longLine + "\nauth-user-pass\nx\ny\n", "auth-user-pass\nx\ny\n" + longLine + "\n"}) {
    WriteFile(Config(), content);
    auto done = hooks_.AddTo(Config());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Text(), Config() + ": line too long");
    EXPECT_EQ(ReadFile(Config()), content);
  }
}

TEST_F(DnsHookInsertion, MissingFileIsAnError) { EXPECT_FALSE(hooks_.AddTo(Config())); }

TEST_F(DnsHookInsertion, RewriteKeepsTheModeAndLeavesNoTemporaryFile) {
  WriteFile(Config(), "auth-user-pass\nx\ny\n");
  ::chmod(Config().c_str(), 0640);
  const std::size_t entries = EntriesInDir();
  ASSERT_TRUE(hooks_.AddTo(Config()));
  EXPECT_EQ(ModeOf(Config()), 0640);
  EXPECT_EQ(EntriesInDir(), entries);
}

TEST(HookLineIndex, IsTheZeroBasedIndexTwoLinesAfterTheDirective) {
  TempDir dir;
  WriteFile(dir / "c", "a\r\nb\nauth-user-pass");
  EXPECT_EQ(HookLineIndex(dir / "c").value(), 4u);  // beyond the last line: the block goes nowhere
  WriteFile(dir / "c", "auth-user-pass\nx\ny\n");
  EXPECT_EQ(HookLineIndex(dir / "c").value(), 2u);
  WriteFile(dir / "c", "a\nb\n");
  EXPECT_EQ(HookLineIndex(dir / "c").value(), std::nullopt);
  EXPECT_FALSE(HookLineIndex(dir / "missing"));
}

struct InsertionCase {
  std::optional<std::size_t> index;
  std::string after;
};

TEST(InsertBeforeLine, PutsTheTextBeforeTheLineAtTheIndexOnly) {
  TempDir dir;
  const InsertionCase cases[] = {
      {0, "X\na\nb\n"}, {1, "a\nX\nb\n"},
      {2, "a\nb\n"},  // no line there: nothing is inserted, not even at the end
      {3, "a\nb\n"},    {std::nullopt, "a\nb\n"},
  };
  for (const InsertionCase& c : cases) {
    WriteFile(dir / "c", "a\r\nb");
    ASSERT_TRUE(InsertBeforeLine(dir / "c", "X\n", c.index));
    EXPECT_EQ(ReadFile(dir / "c"), c.after) << c.index.value_or(99);
  }
  EXPECT_FALSE(InsertBeforeLine(dir / "missing", "X\n", 0));
  EXPECT_EQ(ModeOf(dir / "missing"), -1);
}

}  // namespace
}  // namespace vanectl
