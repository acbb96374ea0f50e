#include "vpn/hook_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.hpp"
#include "vpn/config_guard.hpp"
#include "vpn/ipv6_routes.hpp"

namespace vanectl {
namespace {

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

TEST_P(HookPlacement, LandsAfterTheLineFollowingTheDirectiveElseAtTheEnd) {
  auto hooked = AddHookBlock(ReadConfiguration(GetParam().before, "client.ovpn"), kBlock);
  ASSERT_TRUE(hooked) << hooked.error().Text();
  EXPECT_EQ(hooked->text, WithBlock(GetParam().after));
  const std::string_view after = GetParam().after;
  EXPECT_EQ(hooked->blockStart, std::ranges::count(after.substr(0, after.find("<block>")), '\n'));
  EXPECT_TRUE(CheckHookBlockIsRead(*hooked, kBlock, "client.ovpn"));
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
        // Where the file has no line after the one that follows the match, or
        // no match, the block goes after the last line, a final newline added.
        PlacementCase{"MatchOnLastLine", "client\r\nauth-user-pass", "client\nauth-user-pass\n<block>"},
        PlacementCase{"MatchBeforeLastLine", "auth-user-pass\r\nremote\r\n", "auth-user-pass\nremote\n<block>"},
        PlacementCase{"NoMatch", "client\r\nremote", "client\nremote\n<block>"},
        PlacementCase{"CaseSensitive", "AUTH-USER-PASS\nx\ny\n", "AUTH-USER-PASS\nx\ny\n<block>"},
        PlacementCase{"Empty", "", "<block>"},
        // Never inside an inline block that ends the file: after its closing line.
        PlacementCase{"NoMatchEndingWithAnInlineBlock", "client\n<ca>\nx\n</ca>", "client\n<ca>\nx\n</ca>\n<block>"},
        PlacementCase{"MatchOnLastLineAfterAnInlineBlock", "<ca>\nx\n</ca>\nauth-user-pass\n",
                      "<ca>\nx\n</ca>\nauth-user-pass\n<block>"},
        PlacementCase{"MatchBeforeInlineBlocksEndingTheFile",
                      "auth-user-pass\nremote\n<ca>\nx\n</ca>\n<key>\ny\n</key>\n",
                      "auth-user-pass\nremote\n<block><ca>\nx\n</ca>\n<key>\ny\n</key>\n"},
        PlacementCase{"EmptyLinesKept", "\n\nauth-user-pass\n\n\n", "\n\nauth-user-pass\n\n<block>\n"},
        PlacementCase{"OneCarriageReturnDroppedPerLine", "a\r\n\r\nb\r\r\nc", "a\n\nb\r\nc\n<block>"},
        PlacementCase{"MatchAfterCarriageReturns", "a\r\nauth-user-pass\r\nb\r\nc\r\n",
                      "a\nauth-user-pass\nb\n<block>c\n"}),
    [](const auto& instance) { return instance.param.name; });

// Where the line after the credentials line opens an inline block, or lies
// inside one, the block goes after that block's closing line: inside, OpenVPN
// would read it as the block's content and run no hook.
INSTANTIATE_TEST_SUITE_P(
    InlineBlocks, HookPlacement,
    testing::Values(
        PlacementCase{"BeforeCa", "auth-user-pass\n<ca>\nx\n</ca>\nverb 3\n",
                      "auth-user-pass\n<ca>\nx\n</ca>\n<block>verb 3\n"},
        PlacementCase{"BeforeCert", "auth-user-pass\n<cert>\nx\n\ny\n</cert>\n<key>\nz\n</key>\n",
                      "auth-user-pass\n<cert>\nx\n\ny\n</cert>\n<block><key>\nz\n</key>\n"},
        PlacementCase{"BeforeKey", "client\nauth-user-pass\n  <key>\nx\n  </key> trailing\nverb 3\n",
                      "client\nauth-user-pass\n  <key>\nx\n  </key> trailing\n<block>verb 3\n"},
        PlacementCase{"BeforeTlsAuth", "auth-user-pass\n--<tls-auth>\nx\n</tls-auth>\nkey-direction 1\n",
                      "auth-user-pass\n--<tls-auth>\nx\n</tls-auth>\n<block>key-direction 1\n"},
        PlacementCase{"BeforeConnection",
                      "auth-user-pass\n<connection>\nremote a 1194\n\nproto udp\n</connection>\nverb 3\n",
                      "auth-user-pass\n<connection>\nremote a 1194\n\nproto udp\n</connection>\n<block>verb 3\n"},
        PlacementCase{"BeforeEmptyConnection", "auth-user-pass\n<connection>\n</connection>\n",
                      "auth-user-pass\n<connection>\n</connection>\n<block>"},
        PlacementCase{"BlockEndsTheFile", "auth-user-pass\r\n<ca>\r\nx\r\n</ca>",
                      "auth-user-pass\n<ca>\nx\n</ca>\n<block>"},
        PlacementCase{"InsideABlock", "<ca>\nauth-user-pass\nx\ny\n</ca>\nverb 3\n",
                      "<ca>\nauth-user-pass\nx\ny\n</ca>\n<block>verb 3\n"},
        PlacementCase{"InsideABlockEndingTheFile", "<ca>\nauth-user-pass\nx\ny\n</ca>\n",
                      "<ca>\nauth-user-pass\nx\ny\n</ca>\n<block>"},
        // After a closing line the rule of the lines holds.
        PlacementCase{"OnAClosingLine", "<ca>\nauth-user-pass\n</ca>\nverb 3\n",
                      "<ca>\nauth-user-pass\n</ca>\n<block>verb 3\n"},
        // A tag among other words opens no block.
        PlacementCase{"NoBlockOpened", "auth-user-pass\n<ca> x\nverb 3\n", "auth-user-pass\n<ca> x\n<block>verb 3\n"}),
    [](const auto& instance) { return instance.param.name; });

struct ReadBackCase {
  std::string name;
  std::string hooked;  // "<block>" marks where the block was put
  std::string error;   // empty when every line of the block is a directive
};

class HookReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(HookReadBack, EveryLineOfTheBlockMustBeADirective) {
  const std::string& marked = GetParam().hooked;
  const HookedText hooked{
      .text = WithBlock(marked),
      .blockStart = static_cast<std::size_t>(std::ranges::count(marked.substr(0, marked.find("<block>")), '\n'))};
  const Status read = CheckHookBlockIsRead(hooked, kBlock, "c.ovpn");
  EXPECT_EQ(read ? "" : read.error().Text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, HookReadBack,
    testing::Values(
        ReadBackCase{"BetweenDirectives", "auth-user-pass\n<block><ca>\nx\n</ca>\n", ""},
        ReadBackCase{"AfterABlock", "auth-user-pass\n<ca>\nx\n</ca>\n<block>", ""},
        ReadBackCase{"InsideCa", "auth-user-pass\n<ca>\n<block>x\n</ca>\n",
                     "refusing OpenVPN configuration c.ovpn: its line 3, \"script-security 2\", added for the DNS "
                     "hooks or IPv6, would not be read as a directive"},
        ReadBackCase{"InsideConnection", "<connection>\nremote a\n<block></connection>\n",
                     "refusing OpenVPN configuration c.ovpn: its line 3, \"script-security 2\", added for the DNS "
                     "hooks or IPv6, would not be read as a directive"},
        ReadBackCase{"Unreadable", "<block>\"open quote\n",
                     "refusing OpenVPN configuration c.ovpn: OpenVPN cannot read line 6"}),
    [](const auto& instance) { return instance.param.name; });

TEST(HookBlock, NamesTheScriptGiven) {
  EXPECT_EQ(
      HookBlock(DnsHook{.script = "/etc/openvpn/update-resolv-conf"}, {}),
      "script-security 2\nup /etc/openvpn/update-resolv-conf\ndown /etc/openvpn/update-resolv-conf\ndown-pre\n\n");
}

// Without the routing domain, systemd-resolved keeps asking the other
// links too.
TEST(HookBlock, SystemdResolvedsScriptRoutesEveryNameToTheTunnel) {
  const DnsHook hook{.script = "/etc/openvpn/update-systemd-resolved", .routesEveryName = true};
  EXPECT_EQ(HookBlock(hook, {}),
            "script-security 2\nup /etc/openvpn/update-systemd-resolved\ndown /etc/openvpn/update-systemd-resolved\n"
            "down-pre\ndhcp-option DOMAIN-ROUTE .\n\n");
}

TEST(HookBlock, AddedTwiceIsThereTwice) {
  auto once = AddHookBlock(ReadConfiguration("auth-user-pass\nx\ny\n", "c"), kBlock);
  ASSERT_TRUE(once);
  EXPECT_EQ(AddHookBlock(ReadConfiguration(once->text, "c"), kBlock).value().text,
            WithBlock("auth-user-pass\nx\n<block>") + WithBlock("<block>y\n"));
}

// Lines may hold 65535 bytes before their "\n", a "\r" before it counted;
// a longer one anywhere, before or after the match, fails the whole text.
TEST(HookBlock, LinesHoldAtMost65535BytesBeforeTheLineEnd) {
  const std::string longest(65535, 'x');
  EXPECT_EQ(AddHookBlock(ReadConfiguration(longest + "\nauth-user-pass\nx\n" + longest, "c"), kBlock).value().text,
            WithBlock(longest + "\nauth-user-pass\nx\n<block>" + longest + "\n"));
  for (const std::string& text : {longest + "x\nauth-user-pass\nx\ny\n", "auth-user-pass\nx\ny\n" + longest + "x\n",
                                  "auth-user-pass\nx\ny\n" + longest + "\r\n"}) {
    auto hooked = AddHookBlock(ReadConfiguration(text, "/configs/client.ovpn"), kBlock);
    ASSERT_FALSE(hooked);
    EXPECT_EQ(hooked.error().Text(), "/configs/client.ovpn: line too long");
  }
}

// The IPv6 lines follow the DNS hook's; either goes alone.
TEST(HookBlock, HoldsTheDnsLinesThenTheIpv6Lines) {
  const DnsHook hook{.script = "/etc/openvpn/update-resolv-conf"};
  const std::vector<std::string> ipv6{"ifconfig-ipv6 fd00::2/64 fd00::1", "route-ipv6 ::/3"};
  EXPECT_EQ(HookBlock(hook, ipv6),
            "script-security 2\nup /etc/openvpn/update-resolv-conf\ndown /etc/openvpn/update-resolv-conf\ndown-pre\n"
            "ifconfig-ipv6 fd00::2/64 fd00::1\nroute-ipv6 ::/3\n\n");
  EXPECT_EQ(HookBlock(std::nullopt, ipv6), "ifconfig-ipv6 fd00::2/64 fd00::1\nroute-ipv6 ::/3\n\n");
  EXPECT_EQ(HookBlock(std::nullopt, {}), "");
}

// The guard reads configurations as they come, before the block is in; the
// block's own lines pass it all the same, so a guard that read the rewritten
// file would let every block through.
TEST(HookBlock, EveryBlockPassesTheGuard) {
  for (const std::string_view script : {constants::kUpdateResolvConfScript, constants::kUpdateResolvConfFallback,
                                        constants::kUpdateSystemdResolvedScript}) {
    const DnsHook hook{.script = std::string(script),
                       .routesEveryName = script == constants::kUpdateSystemdResolvedScript};
    EXPECT_TRUE(CheckConfigurationIsSafe(ReadConfiguration(HookBlock(hook, TunnelIpv6Lines()), "block"))) << script;
  }
}

}  // namespace
}  // namespace vanectl
