#include "host/traffic_statistics.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "host/openvpn_process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// OpenVPN's counters as the running process gives them: read from the
// status file named on its command line.
class StatusFile {
 public:
  std::string Path() const { return dir_ / "openvpn.status"; }
  Result<TrafficCounts> Read() const { return vpn_.ReadTrafficCounts(); }

 private:
  TempDir dir_;
  OpenVpnProcess vpn_{{.credentialsFile = dir_ / "authpass.txt",
                       .pidFile = dir_ / "vanectl.pid",
                       .managementSocket = dir_ / "openvpn.sock",
                       .tunnelDeviceFile = dir_ / "vanectl.device",
                       .program = dir_ / "openvpn",
                       .statusPath = Path(),
                       .logPath = dir_ / "openvpn.log"}};
};

struct CountsCase {
  std::string name;
  std::string content;
  std::uint64_t received;
  std::uint64_t sent;
};

class TrafficStatistics : public testing::TestWithParam<CountsCase> {
 protected:
  StatusFile statusFile_;
};

TEST_P(TrafficStatistics, ReadsTheCountsFromTheStatusFile) {
  WriteFile(statusFile_.Path(), GetParam().content);
  auto counts = statusFile_.Read();
  ASSERT_TRUE(counts) << counts.error().Text();
  EXPECT_EQ(counts->received, GetParam().received);
  EXPECT_EQ(counts->sent, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TrafficStatistics,
    testing::Values(CountsCase{"OpenVpnLayout",
                               "OpenVPN STATISTICS\nUpdated,2024-05-01 10:00:00\nTUN/TAP read bytes,1000\n"
                               "TUN/TAP write bytes,2000\nTCP/UDP read bytes,3000\nTCP/UDP write bytes,4000\nEND\n",
                               2000, 1000},
                    CountsCase{"NoCounterLines", "OpenVPN STATISTICS\nEND\n", 0, 0}, CountsCase{"Empty", "", 0, 0},
                    CountsCase{"OnlyReceived", "TUN/TAP write bytes,77\n", 77, 0},
                    CountsCase{"ThirdFieldIgnored", "TUN/TAP read bytes,5,x\n", 0, 5},
                    CountsCase{"LabelAnywhere", "x TUN/TAP write bytes y,6\n", 6, 0},
                    CountsCase{"LaterLineWins", "TUN/TAP read bytes,1\nTUN/TAP read bytes,2\n", 0, 2},
                    CountsCase{"CarriageReturns", "TUN/TAP read bytes,8\r\nTUN/TAP write bytes,9\r\n", 9, 8},
                    CountsCase{"NoFinalNewline", "TUN/TAP write bytes,10", 10, 0},
                    CountsCase{"PlusSign", "TUN/TAP read bytes,+11\n", 0, 11},
                    CountsCase{"LargestCount", "TUN/TAP write bytes,9223372036854775807\n", 9223372036854775807ULL, 0},
                    CountsCase{"BothLabelsOnOneLine", "TUN/TAP read bytes TUN/TAP write bytes,12\n", 12, 12}),
    [](const auto& instance) { return instance.param.name; });

struct BadFileCase {
  std::string name;
  std::string content;
  std::string error;
};

class BrokenStatusFile : public testing::TestWithParam<BadFileCase> {
 protected:
  StatusFile statusFile_;
};

TEST_P(BrokenStatusFile, FailsAndDropsEveryCount) {
  WriteFile(statusFile_.Path(), "TUN/TAP write bytes,500\n" + GetParam().content);
  auto counts = statusFile_.Read();
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().Text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenStatusFile,
    testing::Values(BadFileCase{"EmptyCount", "TUN/TAP read bytes,\n", "\"\": not a decimal integer"},
                    BadFileCase{"Letters", "TUN/TAP read bytes,12ab\n", "\"12ab\": not a decimal integer"},
                    BadFileCase{"Blank", "TUN/TAP read bytes, 12\n", "\" 12\": not a decimal integer"},
                    BadFileCase{"OutOfRange", "TUN/TAP write bytes,9223372036854775808\n",
                                "\"9223372036854775808\": out of the 64-bit range"},
                    BadFileCase{"NoComma", "TUN/TAP read bytes\n", "TUN/TAP read bytes: no count after a \",\""},
                    BadFileCase{"Negative", "TUN/TAP read bytes,-1\n", "\"-1\": a count is never negative"},
                    BadFileCase{"NegativeZero", "TUN/TAP write bytes,-000\n", "\"-000\": a count is never negative"}),
    [](const auto& instance) { return instance.param.name; });

TEST(TrafficStatisticsFile, MissingFileHasItsOwnMessage) {
  StatusFile statusFile;
  auto counts = statusFile.Read();
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().Text(), "Detailed statistics unavailable - missing status file");
}

TEST(TrafficStatisticsFile, LineOverTheLimitIsAnError) {
  StatusFile statusFile;
  WriteFile(statusFile.Path(), "TUN/TAP read bytes,1\n" + std::string(std::size_t{64} * 1024, 'x') + "\n");
  auto counts = statusFile.Read();
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().Text(), statusFile.Path() + ": line too long");
}

TEST(TrafficStatisticsFile, UnreadableFileIsAnError) {
  StatusFile statusFile;
  ::mkdir(statusFile.Path().c_str(), 0700);  // present, but no file to read
  EXPECT_FALSE(statusFile.Read());
}

}  // namespace
}  // namespace vanectl
