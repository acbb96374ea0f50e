// Whether IPv6 goes where the tunnel sends IPv4, as a connection and
// `status` tell it: on standard error, once per run, the dialogue on
// standard output as on a machine without IPv6.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "frontend/support/session_fixture.hpp"
#include "support/files.hpp"

namespace vanectl {
namespace {

namespace c = constants;
using testing_support::FakeNetworkSetup;
using testing_support::ReadFile;
using testing_support::SessionFixture;
using testing_support::Warnings;
using Lines = std::vector<std::string>;

// Addresses from the documentation ranges for the uplink. A row of the table below combines one
// IPv4 and one IPv6 route, and the device names decide whether the two families part ways.
const Route kUplinkIpv4{.device = "eth0", .source = "192.0.2.2"};
const Route kTunnelIpv4{.device = "tun0", .source = "10.8.0.2"};
const Route kUplinkIpv6{.device = "eth0", .source = "2001:db8::2"};
// The source is the program's own constant, so this route still counts as ours if the tunnel
// address is changed there.
const Route kOurTunnelIpv6{.device = "tun0", .source = std::string(c::kTunnelIpv6Address)};

// Where the kernel routes the two probes once the tunnel is up.
void Route(FakeNetworkSetup& machine, const vanectl::Route& ipv4, const vanectl::Route& ipv6) {
  // Both probes are set together, so no route of an earlier call survives. The function hides the
  // struct of the same name, which is why the parameters spell out vanectl::Route.
  machine.routes[std::string(c::kIpv4RouteProbe)] = ipv4;
  machine.routes[std::string(c::kIpv6RouteProbe)] = ipv6;
}

// One row of the table. `name` becomes part of the test's name, so gtest takes only letters,
// digits and underscores. `linesAdded` says whether the stored configuration must hold route-ipv6
// lines, and `warning` is the whole text expected on standard error, empty for silence.
struct MachineCase {
  std::string name;
  std::function<void(FakeNetworkSetup&)> change;
  bool linesAdded;
  Lines warning;
};

// The row's change comes after the common setup, so its routes and switches have the last word
// before the connection starts.
class Ipv6FollowsTunnel : public SessionFixture, public testing::WithParamInterface<MachineCase> {
 protected:
  void SetUp() override {
    ServeConfirmedConnection();
    GetParam().change(network_);
  }
};

TEST_P(Ipv6FollowsTunnel, OrStandardErrorSaysWhereItGoesAtConnectionAndStatus) {
  // The connection and the later status are held to the same list, so a warning worded differently
  // in one of them fails.
  const Warnings warned = ConnectAndShowStatus();
  EXPECT_EQ(warned.connection, GetParam().warning);
  EXPECT_EQ(warned.status, GetParam().warning);
  // The space after the word keeps a longer option that begins the same way from matching.
  const bool added = ReadFile(Data("configs/de-fra/de-fra-udp.ovpn")).find("route-ipv6 ") != std::string::npos;
  EXPECT_EQ(added, GetParam().linesAdded);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Ipv6FollowsTunnel,
    testing::Values(
        MachineCase{"WithoutIpv6", [](FakeNetworkSetup&) {}, false, {}},
        MachineCase{
            "IntoTheTunnel", [](FakeNetworkSetup& machine) { Route(machine, kTunnelIpv4, kOurTunnelIpv6); }, true, {}},
        MachineCase{"NeitherThroughTheTunnel",
                    [](FakeNetworkSetup& machine) { Route(machine, kUplinkIpv4, kUplinkIpv6); },
                    true,
                    {}},
        MachineCase{"PastATunnelDeviceWithoutIpv6",
                    [](FakeNetworkSetup& machine) {
                      // The routes are those of PastTheTunnel; only the switched-off devices
                      // differ. That alone must turn the added lines off and change the fix from
                      // closing IPv6 everywhere to allowing it on new devices.
                      Route(machine, kTunnelIpv4, kUplinkIpv6);
                      machine.ipv6Off = {std::string(c::kNewDevices), "tun0"};
                    },
                    false,
                    {"Warning: IPv6 traffic does not go through the VPN: tun0 has IPv6 turned off, so it leaves "
                     "through eth0.",
                     "Fix: sysctl -w net.ipv6.conf.default.disable_ipv6=0, then connect again"}},
        MachineCase{"PastTheTunnel",
                    [](FakeNetworkSetup& machine) { Route(machine, kTunnelIpv4, kUplinkIpv6); },
                    true,
                    {"Warning: IPv6 traffic does not go through the VPN: it leaves through eth0.",
                     "Fix: sysctl -w net.ipv6.conf.all.disable_ipv6=1 keeps IPv6 off until it is set to 0 again"}},
        MachineCase{"PastTheTunnelThroughADeviceNamedWithControls",
                    [](FakeNetworkSetup& machine) {
                      // Printed raw, ESC and BEL would make a terminal take the part between them
                      // as a command. Each must come out as one question mark with the rest kept,
                      // so the name reads eth?]0;T?.
                      Route(machine, kTunnelIpv4, {.device = "eth\x1b]0;T\x07", .source = "2001:db8::2"});
                    },
                    true,
                    {"Warning: IPv6 traffic does not go through the VPN: it leaves through eth?]0;T?.",
                     "Fix: sysctl -w net.ipv6.conf.all.disable_ipv6=1 keeps IPv6 off until it is set to 0 again"}},
        MachineCase{"EndingInASplitTunnel",
                    [](FakeNetworkSetup& machine) { Route(machine, kUplinkIpv4, kOurTunnelIpv6); },
                    true,
                    {"Warning: IPv6 sites cannot be reached while the VPN runs: the VPN server leaves IPv4 internet "
                     "traffic outside the VPN, yet IPv6 goes into it and ends there.",
                     "Whether a server does so shows only once connected; vanectl down brings IPv6 back"}}),
    [](const auto& instance) { return instance.param.name; });

// No tunnel device to hold the routes against, nothing to warn of.
TEST_F(SessionFixture, Ipv6WarningNeedsTheTunnelsDevice) {
  ServeConfirmedConnection();
  LeaveOpenVpnRecorded(true);
  Route(network_, kTunnelIpv4, kUplinkIpv6);
  // The control run: with the device known, these routes give two lines, the warning and its fix.
  // Only the device lookup changes after it, so the silence of the second run has no other cause.
  EXPECT_EQ(Run({"vanectl", "status"}).ErrorLines().size(), 2u);
  vpnProcess_.device = Fail("open /proc/42/fdinfo: Permission denied");
  EXPECT_EQ(Run({"vanectl", "status"}).errors, "");
}

}  // namespace
}  // namespace vanectl
