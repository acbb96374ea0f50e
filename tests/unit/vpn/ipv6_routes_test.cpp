#include "vpn/ipv6_routes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "support/fakes.hpp"
#include "support/shipped_configuration.hpp"

namespace vanectl {
namespace {

namespace c = constants;
using testing_support::FakeNetworkSetup;
using testing_support::ShippedConfiguration;

const std::string kIpv6Probe(c::kIpv6RouteProbe);
const std::string kIpv4Probe(c::kIpv4RouteProbe);
const std::string kOurAddress(c::kTunnelIpv6Address);

// What OpenVPN reads: our address with its peer, then the four routes of
// "redirect-gateway ipv6", without touching IPv4's.
TEST(TunnelIpv6Lines, AreTheAddressAndTheInternetsRoutes) {
  EXPECT_EQ(TunnelIpv6Lines(),
            (std::vector<std::string>{"ifconfig-ipv6 fdf6:c01b:da37::2/64 fdf6:c01b:da37::1", "route-ipv6 ::/3",
                                      "route-ipv6 2000::/4", "route-ipv6 3000::/4", "route-ipv6 fc00::/7"}));
}

// A machine that reaches the internet over IPv6 through eth0, changed by
// the case.
struct LinesCase {
  std::string name;
  std::string config;
  bool added;
  std::function<void(FakeNetworkSetup&)> change = [](FakeNetworkSetup&) {};
};

class Ipv6Lines : public testing::TestWithParam<LinesCase> {};

TEST_P(Ipv6Lines, GoWhereTheTunnelMayTakeTheIpv4DefaultRoute) {
  FakeNetworkSetup machine;
  machine.routes[kIpv6Probe] = {.device = "eth0", .source = "2001:db8::2"};
  GetParam().change(machine);
  auto lines = Ipv6LinesFor(ReadConfiguration(GetParam().config, "client.ovpn"), Ipv6Routes(machine).Facts());
  ASSERT_TRUE(lines) << lines.error().Text();
  EXPECT_EQ(*lines, GetParam().added ? TunnelIpv6Lines() : std::vector<std::string>{});
}

const std::string kShipped = ShippedConfiguration("udp");

INSTANTIATE_TEST_SUITE_P(
    Configurations, Ipv6Lines,
    testing::Values(
        // Whether the server pushes the IPv4 default route shows only once
        // connected: the lines go in, in case it does.
        LinesCase{"ShippedLeavingTheRoutesToTheServer", kShipped, true},
        LinesCase{"RedirectingIpv4Itself", kShipped + "redirect-gateway def1 bypass-dhcp\n", true},
        LinesCase{"RedirectingWhileRefusingPushedRoutes", kShipped + "route-nopull\nredirect-gateway def1\n", true},
        LinesCase{"RedirectingWithoutIpv4OnlyWhatTheServerMayPush", kShipped + "redirect-gateway !ipv4\n", true},
        // Split tunnels by design: the default route neither in the file
        // nor let in from the server.
        LinesCase{"RefusingPushedRoutes", kShipped + "route-nopull\nroute 10.0.0.0 255.0.0.0\n", false},
        LinesCase{"FilteringThePushedRedirect", kShipped + "pull-filter ignore redirect-gateway\n", false},
        LinesCase{"FilteringEveryPushedRedirectAndMore", kShipped + "pull-filter ignore \"redir\"\n", false},
        LinesCase{"RejectingThePushedRedirect", kShipped + "pull-filter reject redirect-gateway\n", false},
        LinesCase{"PullingNothing", "dev tun\nremote 192.0.2.1\nifconfig 10.4.0.2 10.4.0.1\nsecret k\n", false},
        // The first filter that catches every form decides; one that
        // catches some forms only leaves it to the next.
        LinesCase{"AcceptedBeforeIgnored",
                  kShipped + "pull-filter accept redirect-gateway\npull-filter ignore redirect-gateway\n", true},
        LinesCase{"FilteringOneFormOnly", kShipped + "pull-filter ignore \"redirect-gateway def1\"\n", true},
        LinesCase{"FilteringOtherOptions", kShipped + "pull-filter ignore route\npull-filter ignore dhcp-option\n",
                  true},
        // The service's own IPv6 settings stay as they are.
        LinesCase{"WithItsOwnIpv6Address", kShipped + "ifconfig-ipv6 fd00::2/64 fd00::1\n", false},
        LinesCase{"WithItsOwnIpv6Routes", kShipped + "route-ipv6 2000::/3\n", false},
        LinesCase{"RedirectingIpv6Itself", kShipped + "redirect-gateway def1 ipv6\n", false},
        LinesCase{"BlockingIpv6Itself", kShipped + "block-ipv6\n", false},
        // Nothing can leak without IPv6; a tunnel device without it would
        // fail the whole connection over the address.
        LinesCase{"MachineWithoutIpv6", kShipped, false, [](FakeNetworkSetup& machine) { machine.routes.clear(); }},
        LinesCase{"NewDevicesWithoutIpv6", kShipped, false,
                  [](FakeNetworkSetup& machine) { machine.ipv6Off = {std::string(c::kNewDevices)}; }},
        LinesCase{"OnlyTheUplinkWithoutIpv6", kShipped, true,
                  [](FakeNetworkSetup& machine) { machine.ipv6Off = {"eth0"}; }}),
    [](const auto& instance) { return instance.param.name; });

TEST(Ipv6Lines, ConfigurationThatDoesNotReadIsAnError) {
  FakeNetworkSetup machine;
  machine.routes[kIpv6Probe] = {.device = "eth0", .source = "2001:db8::2"};
  EXPECT_FALSE(
      Ipv6LinesFor(ReadConfiguration(kShipped + "remote \"unclosed\n", "client.ovpn"), Ipv6Routes(machine).Facts()));
}

// Where the kernel routes the two probes once the tunnel is up on tun0.
struct CheckCase {
  std::string name;
  std::optional<Route> ipv4;
  std::optional<Route> ipv6;
  bool tunnelIpv6Off;
  Ipv6Check expected;
};

class Ipv6AfterConnection : public testing::TestWithParam<CheckCase> {};

TEST_P(Ipv6AfterConnection, GoesWhereIpv4GoesOrTheGapIsNamed) {
  FakeNetworkSetup machine;
  if (GetParam().ipv4) machine.routes[kIpv4Probe] = *GetParam().ipv4;
  if (GetParam().ipv6) machine.routes[kIpv6Probe] = *GetParam().ipv6;
  if (GetParam().tunnelIpv6Off) machine.ipv6Off = {"tun0"};
  EXPECT_EQ(Ipv6Routes(machine).Check("tun0"), GetParam().expected);
}

const Route kUplinkIpv4{.device = "eth0", .source = "192.0.2.2"};
const Route kTunnelIpv4{.device = "tun0", .source = "10.8.0.2"};
const Route kUplinkIpv6{.device = "eth0", .source = "2001:db8::2"};
const Route kOurTunnelIpv6{.device = "tun0", .source = kOurAddress};
const Route kServersTunnelIpv6{.device = "tun0", .source = "fd00:6::1000"};

INSTANTIATE_TEST_SUITE_P(
    Routes, Ipv6AfterConnection,
    testing::Values(
        CheckCase{"FollowingTheTunnel", kTunnelIpv4, kOurTunnelIpv6, false, {}},
        CheckCase{"FollowingTheServersIpv6", kTunnelIpv4, kServersTunnelIpv6, false, {}},
        CheckCase{"MachineWithoutIpv6", kTunnelIpv4, std::nullopt, false, {}},
        CheckCase{"SplitTunnelLeavingIpv6Alone", kUplinkIpv4, kUplinkIpv6, false, {}},
        CheckCase{"SplitTunnelWithTheServersIpv6", kUplinkIpv4, kServersTunnelIpv6, false, {}},
        CheckCase{"NoIpv4RouteAtAll", std::nullopt, kUplinkIpv6, false, {}},
        CheckCase{"LeavingPastTheTunnel", kTunnelIpv4, kUplinkIpv6, false, {.gap = Ipv6Gap::Bypassed, .exit = "eth0"}},
        CheckCase{"LeavingPastATunnelWithoutIpv6",
                  kTunnelIpv4,
                  kUplinkIpv6,
                  true,
                  {.gap = Ipv6Gap::TunnelWithoutIpv6, .exit = "eth0"}},
        CheckCase{"EndingInASplitTunnel", kUplinkIpv4, kOurTunnelIpv6, false, {.gap = Ipv6Gap::CutOff}}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
}  // namespace vanectl
