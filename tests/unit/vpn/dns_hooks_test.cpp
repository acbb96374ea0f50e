#include "vpn/dns_hooks.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr std::string_view kScript = "/scripts/update.sh";
const std::string kBlock = "script-security 2\nup /scripts/update.sh\ndown /scripts/update.sh\ndown-pre\n\n";

// Shows the block as the test expects it in place of "<block>".
std::string WithBlock(std::string text) {
  const std::string marker = "<block>";
  if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), kBlock);
  return text;
}

struct PlacementCase {
  std::string name;
  std::string before;
  std::string after;  // "<block>" marks where the hook block lands
};

class HookPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(HookPlacement, LandsAfterTheLineFollowingTheDirective) {
  auto hooked = AddHookBlock(GetParam().before, kScript, "client.ovpn");
  ASSERT_TRUE(hooked) << hooked.error().Text();
  EXPECT_EQ(*hooked, WithBlock(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HookPlacement,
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
        // The block goes before a line only, never after the last one.
        PlacementCase{"MatchBeforeLastLine", "auth-user-pass\r\nremote\r\n", "auth-user-pass\nremote\n"},
        PlacementCase{"NoMatch", "client\r\nremote", "client\nremote\n"},
        PlacementCase{"CaseSensitive", "AUTH-USER-PASS\nx\ny\n", "AUTH-USER-PASS\nx\ny\n"},
        PlacementCase{"Empty", "", ""},
        PlacementCase{"EmptyLinesKept", "\n\nauth-user-pass\n\n\n", "\n\nauth-user-pass\n\n<block>\n"},
        PlacementCase{"OneCarriageReturnDroppedPerLine", "a\r\n\r\nb\r\r\nc", "a\n\nb\r\nc\n"},
        PlacementCase{"MatchAfterCarriageReturns", "a\r\nauth-user-pass\r\nb\r\nc\r\n",
                      "a\nauth-user-pass\nb\n<block>c\n"}),
    [](const auto& instance) { return instance.param.name; });

TEST(HookBlock, NamesTheScriptGiven) {
  EXPECT_EQ(AddHookBlock("auth-user-pass\nx\ny\n", "/etc/openvpn/update-resolv-conf", "c").value(),
            "auth-user-pass\nx\nscript-security 2\nup /etc/openvpn/update-resolv-conf\n"
            "down /etc/openvpn/update-resolv-conf\ndown-pre\n\ny\n");
}

TEST(HookBlock, AddedTwiceIsThereTwice) {
  auto once = AddHookBlock("auth-user-pass\nx\ny\n", kScript, "c");
  ASSERT_TRUE(once);
  EXPECT_EQ(AddHookBlock(*once, kScript, "c").value(),
            WithBlock("auth-user-pass\nx\n<block>") + WithBlock("<block>y\n"));
}

// Lines may hold 65535 bytes before their "\n", a "\r" before it counted;
// a longer one anywhere, before or after the match, fails the whole text.
TEST(HookBlock, LinesHoldAtMost65535BytesBeforeTheLineEnd) {
  const std::string longest(65535, 'x');
  EXPECT_EQ(AddHookBlock(longest + "\nauth-user-pass\nx\n" + longest, kScript, "c").value(),
            WithBlock(longest + "\nauth-user-pass\nx\n<block>" + longest + "\n"));
  for (const std::string& text : {longest + "x\nauth-user-pass\nx\ny\n", "auth-user-pass\nx\ny\n" + longest + "x\n",
                                  "auth-user-pass\nx\ny\n" + longest + "\r\n"}) {
    auto hooked = AddHookBlock(text, kScript, "/configs/client.ovpn");
    ASSERT_FALSE(hooked);
    EXPECT_EQ(hooked.error().Text(), "/configs/client.ovpn: line too long");
  }
}

class ScriptChoice : public testing::Test {
 protected:
  std::string Script() const { return dir_ / "update.sh"; }
  std::string Fallback() const { return dir_ / "update-fallback"; }

  TempDir dir_;
  DnsHooks hooks_{Script(), Fallback()};
};

TEST_F(ScriptChoice, PrefersTheShScriptAndFallsBackToTheOther) {
  EXPECT_EQ(hooks_.ChooseScript(), std::nullopt);
  WriteFile(Fallback(), "");
  EXPECT_EQ(hooks_.ChooseScript(), Fallback());
  WriteFile(Script(), "#!/bin/sh\n");
  EXPECT_EQ(hooks_.ChooseScript(), Script());
  ::unlink(Fallback().c_str());
  EXPECT_EQ(hooks_.ChooseScript(), Script());
}

// Only a script known to be missing is passed over: one that cannot be
// looked at for another reason counts as there.
TEST_F(ScriptChoice, OnlyAMissingScriptIsPassedOver) {
  WriteFile(Fallback(), "");
  WriteFile(dir_ / "file", "");
  EXPECT_EQ(DnsHooks(dir_ / "file/update.sh", Fallback()).ChooseScript(), dir_ / "file/update.sh");  // ENOTDIR
  EXPECT_EQ(DnsHooks(dir_ / "missing/update.sh", Fallback()).ChooseScript(), Fallback());
}

}  // namespace
}  // namespace vanectl
