#include "host/network_setup.hpp"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/child_process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const SystemNetworkSetup kMachine;

TEST(SystemRoutes, LoopbackIsRoutedThroughLo) {
  EXPECT_EQ(kMachine.RouteTo("127.0.0.1").value_or(Route{}), (Route{.device = "lo", .source = "127.0.0.1"}));
  EXPECT_EQ(kMachine.RouteTo("::1").value_or(Route{}).device, "lo");
}

TEST(SystemRoutes, TextThatIsNoAddressIsAnError) {
  auto route = kMachine.RouteTo("example.com");
  ASSERT_FALSE(route);
  EXPECT_EQ(route.error().Text(), "not an IP address: example.com");
}

// `check` runs in a thread of a network namespace of its own, set up by the
// `ip` commands given: a machine of the test's, with nothing of the host's.
void InOwnNetwork(const std::vector<std::vector<std::string>>& setup, const std::function<void()>& check) {
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own takes root";
  std::thread([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    for (const auto& arguments : setup) {
      auto ip = StartProcess("/usr/sbin/ip", arguments);
      ASSERT_TRUE(ip) << ip.error().Text();
      WaitForExit(*ip);
    }
    check();
  }).join();
}

TEST(SystemRoutes, NamesTheDeviceAndSourceOfTheRoute) {
  InOwnNetwork({{"tuntap", "add", "dev", "t0", "mode", "tun"},
                {"link", "set", "t0", "up"},
                {"-6", "addr", "add", "fd00:1::2/64", "dev", "t0", "nodad"},
                {"-6", "route", "add", "2000::/3", "dev", "t0"},
                {"addr", "add", "10.1.0.2/24", "dev", "t0"},
                {"route", "add", "default", "dev", "t0"}},
               [] {
                 EXPECT_EQ(kMachine.RouteTo("2001:503:ba3e::2:30").value_or(Route{}),
                           (Route{.device = "t0", .source = "fd00:1::2"}));
                 EXPECT_EQ(kMachine.RouteTo("198.41.0.4").value_or(Route{}),
                           (Route{.device = "t0", .source = "10.1.0.2"}));
                 EXPECT_FALSE(kMachine.Ipv6Disabled("t0"));
               });
}

TEST(SystemRoutes, WithoutARouteTheKernelsAnswerIsTheError) {
  InOwnNetwork({}, [] {
    auto route = kMachine.RouteTo("2001:503:ba3e::2:30");
    ASSERT_FALSE(route);
    EXPECT_EQ(route.error().Text(), "look up the route to 2001:503:ba3e::2:30: Network is unreachable");
    EXPECT_FALSE(kMachine.RouteTo("198.41.0.4"));
  });
}

// "1" turns IPv6 off; a device without the setting has none to turn on.
TEST(SystemIpv6Settings, AreReadPerDevice) {
  TempDir conf;
  std::filesystem::create_directories(conf / "default");
  WriteFile(conf / "default/disable_ipv6", "1\n");
  std::filesystem::create_directories(conf / "eth0");
  WriteFile(conf / "eth0/disable_ipv6", "0\n");
  const SystemNetworkSetup machine(conf.Path());
  EXPECT_TRUE(machine.Ipv6Disabled("default"));
  EXPECT_FALSE(machine.Ipv6Disabled("eth0"));
  EXPECT_TRUE(machine.Ipv6Disabled("tun0"));
}

}  // namespace
}  // namespace vanectl
