#include "host/tunnel_device.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A process's fdinfo under a /proc of the test's: its descriptors on a
// socket, a file and, when given, the tun driver.
class TunnelDevice : public testing::Test {
 protected:
  TunnelDevice() { std::filesystem::create_directories(dir_ / "42/fdinfo"); }
  void Descriptor(int fd, const std::string& info) { WriteFile(dir_ / ("42/fdinfo/" + std::to_string(fd)), info); }

  TempDir dir_;
};

TEST_F(TunnelDevice, IsNamedByTheDescriptorOnTheTunDriver) {
  Descriptor(3, "pos:\t0\nflags:\t02\nmnt_id:\t15\nino:\t1\n");
  Descriptor(5, "pos:\t0\nflags:\t02004002\nmnt_id:\t26\nino:\t101\niff:\ttun7\n");
  Descriptor(9, "pos:\t0\nflags:\t02\nmnt_id:\t15\nino:\t2\neventfd-count:\t0\n");
  EXPECT_EQ(TunnelDeviceOf(42, dir_.Path()).value_or("none"), "tun7");
}

TEST_F(TunnelDevice, WithoutOneThereIsNone) {
  Descriptor(3, "pos:\t0\nflags:\t02\nmnt_id:\t15\nino:\t1\n");
  Descriptor(4, "iff:\t\n");  // a tun descriptor not attached to any device yet
  auto device = TunnelDeviceOf(42, dir_.Path());
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().Text(), "process 42 holds no tunnel device");
  auto gone = TunnelDeviceOf(43, dir_.Path());  // no such process
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "read " + dir_ / "43/fdinfo" + ": No such file or directory");
}

// The real /proc: this process's descriptors are read, and none is a tunnel.
TEST(TunnelDeviceOfThisProcess, IsNone) {
  auto device = TunnelDeviceOf(::getpid(), "/proc");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().Text(), "process " + std::to_string(::getpid()) + " holds no tunnel device");
}

}  // namespace
}  // namespace vanectl
