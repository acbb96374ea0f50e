#include "host/traffic_statistics.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "common/unique_fd.hpp"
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
  std::string Socket() const { return dir_ / "openvpn.sock"; }
  Result<TrafficCounts> Read(std::optional<VpnHandle> running = std::nullopt) const {
    return vpn_.ReadTrafficCounts(running);
  }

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

// A running OpenVPN's counts are those of this moment, asked over its
// management interface; its status file, rewritten once a second, serves
// when the interface does not answer.
TEST(LiveTrafficCounts, ComeFromTheManagementInterfaceWhileItAnswers) {
  StatusFile statusFile;
  WriteFile(statusFile.Path(), "TUN/TAP read bytes,1\nTUN/TAP write bytes,2\n");
  const VpnHandle us{.pid = ::getpid()};  // the interface's peer check sees this process
  auto fromFile = statusFile.Read(us);
  ASSERT_TRUE(fromFile) << fromFile.error().Text();
  EXPECT_EQ((std::pair{fromFile->received, fromFile->sent}), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));

  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, statusFile.Socket().c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  std::string asked;
  std::thread openVpn([&] {
    UniqueFd client(::accept(listener.get(), nullptr, nullptr));
    char chunk[64];
    while (!asked.ends_with('\n')) {
      const ssize_t got = ::read(client.get(), chunk, sizeof(chunk));
      if (got <= 0) return;
      asked.append(chunk, static_cast<std::size_t>(got));
    }
    // A notification among the answer's lines counts for nothing.
    const std::string answer =
        ">BYTECOUNT:77,77\r\nOpenVPN STATISTICS\r\nUpdated,2026-12-18 13:00:00\r\n"
        "TUN/TAP read bytes,300\r\nTUN/TAP write bytes,4000\r\nTCP/UDP read bytes,9000\r\nEND\r\n";
    (void)::write(client.get(), answer.data(), answer.size());
  });
  auto live = statusFile.Read(us);
  openVpn.join();
  EXPECT_EQ(asked, "status\n");
  ASSERT_TRUE(live) << live.error().Text();
  EXPECT_EQ((std::pair{live->received, live->sent}), (std::pair<std::uint64_t, std::uint64_t>{4000, 300}));
}

}  // namespace
}  // namespace vanectl
