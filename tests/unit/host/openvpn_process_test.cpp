#include "host/openvpn_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/pid_file.hpp"
#include "host/process_identity.hpp"
#include "host/tunnel_device.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using namespace std::chrono_literals;
using testing_support::FileSizeLimit;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A stand-in for OpenVPN: it publishes its arguments, one per line, as its
// status file (the eighth argument), then runs until signalled.
std::string FakeOpenVpn(const std::string& beforeStart, const std::string& afterStart) {
  return "#!/bin/sh\n" + beforeStart + "\nprintf '%s\\n' \"$@\" > \"$8.new\" && mv \"$8.new\" \"$8\"\n" + afterStart +
         "\n";
}
const std::string kRunsUntilSignalled = "while :; do sleep 1; done";
const std::string kHonoursTerm = FakeOpenVpn("", kRunsUntilSignalled);
const std::string kIgnoresTerm = FakeOpenVpn("trap '' TERM", kRunsUntilSignalled);
const std::string kEndsAtOnce = FakeOpenVpn("", "exit 0");

int WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool HasExited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// OpenVPN's program, pid file, status file and log all in one temporary
// directory; no wait for the tunnel, and the stop's wait as the test needs.
class ProcessControl : public testing::Test {
 protected:
  explicit ProcessControl(const std::string& script = kHonoursTerm, std::chrono::milliseconds killWait = 0ms)
      : vpn_({.credentialsFile = dir_ / "authpass.txt",
              .pidFile = dir_ / "vanectl.pid",
              .managementSocket = dir_ / "openvpn.sock",
              .tunnelDeviceFile = dir_ / "vanectl.device",
              .program = dir_ / "openvpn",
              .statusPath = dir_ / "openvpn.status",
              .logPath = dir_ / "openvpn.log",
              .resolvconf = {.program = dir_ / "resolvconf", .recordDirectories = {dir_ / "interface"}}},
             {.tunnel = {}, .kill = killWait}) {
    WriteFile(Program(), script);
    ::chmod(Program().c_str(), 0755);
  }
  ~ProcessControl() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      WaitForExit(pid);
    }
  }

  std::string Program() const { return dir_ / "openvpn"; }
  std::string PidFile() const { return dir_ / "vanectl.pid"; }
  std::string StatusPath() const { return dir_ / "openvpn.status"; }

  // Starts the fake and returns its id once it has published its arguments;
  // the test reaps it unless the case has done so.
  pid_t Launch() { return Launch(dir_ / "client.ovpn"); }
  pid_t Launch(const std::string& configFile) {
    auto started = vpn_.Start(configFile);
    EXPECT_TRUE(started && *started);
    const pid_t pid = ParsePidLine(ReadFile(PidFile()));
    EXPECT_EQ(started.value_or(StartedVpn()).value_or(VpnHandle()).pid, pid);
    if (pid > 0) started_.push_back(pid);
    for (int i = 0; i < 1000 && ModeOf(StatusPath()) < 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_NE(ModeOf(StatusPath()), -1) << "the fake OpenVPN never started";
    return pid;
  }
  // Reaps a process the test started, so the fixture does not signal its id again.
  int Reap(pid_t pid) {
    std::erase(started_, pid);
    return WaitForExit(pid);
  }

  void RecordPid(const std::string& content) { WriteFile(PidFile(), content); }

  TempDir dir_;
  OpenVpnProcess vpn_;

 private:
  std::vector<pid_t> started_;
};

std::string NineArguments(const TempDir& dir) {
  return "--config\n" + dir / "client.ovpn" + "\n--auth-user-pass\n" + dir / "authpass.txt" + "\n--log-append\n" +
         dir / "openvpn.log" + "\n--status\n" + dir / "openvpn.status" + "\n1\n";
}

TEST_F(ProcessControl, StartRunsOpenVpnWithTheNineArgumentsAndItsInterfaceAndRecordsItsId) {
  const pid_t pid = Launch();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(pid));  // no newline
  EXPECT_EQ(ReadFile(StatusPath()), NineArguments(dir_) + "--management\n" + dir_ / "openvpn.sock" +
                                        "\nunix\n--management-client-user\nroot\n--management-hold\n");
  EXPECT_EQ(vpn_.FindRunning(), VpnHandle{.pid = pid});
}

// A home so deep that the socket's path does not fit an address: OpenVPN
// runs without the interface, and the run waits the fixed time instead.
TEST_F(ProcessControl, StartLeavesTheInterfaceOutWhereItsPathCannotBeASocket) {
  OpenVpnProcess deep({.credentialsFile = dir_ / "authpass.txt",
                       .pidFile = PidFile(),
                       .managementSocket = dir_ / (std::string(120, 'd') + "/openvpn.sock"),
                       .tunnelDeviceFile = dir_ / "vanectl.device",
                       .program = Program(),
                       .statusPath = StatusPath(),
                       .logPath = dir_ / "openvpn.log"});
  auto started = deep.Start(dir_ / "client.ovpn");
  ASSERT_TRUE(started && *started);
  const pid_t pid = (*started)->pid;
  for (int i = 0; i < 1000 && ModeOf(StatusPath()) < 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadFile(StatusPath()), NineArguments(dir_));
  ::kill(pid, SIGKILL);
  WaitForExit(pid);
}

// OpenVPN reads a name relative to the configuration (a certificate shipped
// beside it) against its working directory, which must be the
// configuration's wherever the run was started; its arguments stay as given.
// A relative path, with which they are read from our directory, keeps ours.
TEST_F(ProcessControl, StartRunsOpenVpnInTheConfigurationsDirectory) {
  struct Case {
    std::string configFile;
    std::filesystem::path directory;
  };
  std::filesystem::create_directory(dir_ / "configs");
  const Case cases[] = {{dir_ / "configs/client.ovpn", dir_ / "configs"},
                        {"client.ovpn", std::filesystem::current_path()}};
  for (const Case& c : cases) {
    ::unlink(StatusPath().c_str());
    const pid_t pid = Launch(c.configFile);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"),
              std::filesystem::canonical(c.directory))
        << c.configFile;
    EXPECT_TRUE(ReadFile(StatusPath()).starts_with("--config\n" + c.configFile + "\n")) << ReadFile(StatusPath());
  }
}

TEST_F(ProcessControl, SecondStartReplacesTheRecordedId) {
  const pid_t first = Launch();
  ::unlink(StatusPath().c_str());
  const pid_t second = Launch();
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(second));
}

TEST_F(ProcessControl, StartFailureRecordsNothing) {
  ::chmod(Program().c_str(), 0644);
  auto started = vpn_.Start(dir_ / "client.ovpn");
  ASSERT_TRUE(started);
  EXPECT_FALSE(*started);
  EXPECT_EQ(ModeOf(PidFile()), -1);
}

// True when this process has no child left, running or ended but unreaped.
bool NoChildLeft() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// An OpenVPN whose id cannot be recorded.
using UnrecordedStart = ProcessControl;

// An OpenVPN whose id cannot be recorded never starts: the child that was
// to become it ends first, and is reaped. Nothing of it is left, and the
// fake never published its arguments.
TEST_F(UnrecordedStart, NeverStartsOpenVpn) {
  ::mkdir(PidFile().c_str(), 0700);  // no file can be renamed over a directory
  auto started = vpn_.Start(dir_ / "client.ovpn");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().Text().find("vanectl.pid"), std::string::npos) << started.error().Text();
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(ModeOf(StatusPath()), -1);
}

// A disk that fills as the id is written leaves the earlier record whole.
TEST_F(UnrecordedStart, KeepsTheEarlierRecordWhole) {
  WriteFile(PidFile(), "4242");
  Result<StartedVpn> started;
  {
    const FileSizeLimit limit(0);  // not a byte more can be written
    started = vpn_.Start(dir_ / "client.ovpn");
  }
  ASSERT_FALSE(started);
  EXPECT_EQ(ReadFile(PidFile()), "4242");
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(ModeOf(StatusPath()), -1);
}

// The stop's wait gives a process that honours SIGTERM the time to end;
// without it even a willing OpenVPN would be caught still alive.
class PoliteProcessControl : public ProcessControl {
 protected:
  PoliteProcessControl() : ProcessControl(kHonoursTerm, 1s) {}
};

TEST_F(PoliteProcessControl, StopSendsOnlySigtermToOpenVpnThatHonoursIt) {
  const pid_t pid = Launch();
  EXPECT_TRUE(vpn_.Stop(0s));
  const int status = Reap(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ModeOf(StatusPath()), -1);
  EXPECT_EQ(ReadFile(PidFile()), std::to_string(pid));  // the pid file stays
}

// An OpenVPN that tells the server it leaves before it ends, as
// explicit-exit-notify 1 has it: the stop waits for it rather than kill it
// and its down script.
class GoodbyeProcessControl : public ProcessControl {
 protected:
  GoodbyeProcessControl() : ProcessControl(FakeOpenVpn("trap 'sleep 1; exit 0' TERM", kRunsUntilSignalled)) {}
};

TEST_F(GoodbyeProcessControl, StopWaitsForTheExitNotifications) {
  const pid_t pid = Launch();
  EXPECT_TRUE(vpn_.Stop(1s));
  const int status = Reap(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(GoodbyeProcessControl, ConfigurationIsTheOneOnItsCommandLine) {
  WriteFile(dir_ / "client.ovpn", "explicit-exit-notify 3\n");
  const pid_t pid = Launch();
  EXPECT_EQ(vpn_.ReadConfiguration({.pid = pid}).value_or(""), "explicit-exit-notify 3\n");
}

class StubbornProcessControl : public ProcessControl {
 protected:
  StubbornProcessControl() : ProcessControl(kIgnoresTerm) {}
};

TEST_F(StubbornProcessControl, StopKillsOpenVpnThatIgnoresSigterm) {
  const pid_t pid = Launch();
  EXPECT_TRUE(vpn_.Stop(0s));
  const int status = Reap(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ModeOf(StatusPath()), -1);
}

class EndedProcessControl : public ProcessControl {
 protected:
  EndedProcessControl() : ProcessControl(kEndsAtOnce) {}
};

TEST_F(EndedProcessControl, StopAfterOpenVpnEndedStillSucceedsAndCleansUp) {
  const pid_t pid = Launch();
  Reap(pid);
  auto running = vpn_.FindRunning();
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(), "process not running");
  EXPECT_TRUE(vpn_.Stop(0s));
  EXPECT_EQ(ModeOf(StatusPath()), -1);
}

// The recorded id now belongs to another program: it must be reported as
// not running and must never receive a signal.
TEST_F(ProcessControl, StrangerUnderTheRecordedIdIsNeverSignalled) {
  char sleepProgram[] = "sleep";
  char duration[] = "60";
  char* argv[] = {sleepProgram, duration, nullptr};
  pid_t stranger = 0;
  ASSERT_EQ(::posix_spawnp(&stranger, "sleep", nullptr, nullptr, argv, environ), 0);
  RecordPid(std::to_string(stranger));
  WriteFile(StatusPath(), "status");

  auto running = vpn_.FindRunning();
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(), "process not running");
  EXPECT_TRUE(vpn_.Stop(0s));
  EXPECT_FALSE(HasExited(stranger));
  EXPECT_EQ(ModeOf(StatusPath()), -1);

  ::kill(stranger, SIGKILL);
  WaitForExit(stranger);
}

TEST_F(ProcessControl, WithoutPidFileCheckAndStopFail) {
  WriteFile(StatusPath(), "status");
  auto running = vpn_.FindRunning();
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().Text(), "open " + PidFile() + ": No such file or directory");
  EXPECT_FALSE(vpn_.Stop(0s));
  EXPECT_NE(ModeOf(StatusPath()), -1);  // nothing else was done
}

// Unreadable ids count as no process: no signal goes anywhere (a stray
// signal to id 0 would reach this test's own process group).
TEST_F(ProcessControl, UnusableRecordedIdIsNoProcess) {
  for (const char* content : {"", " 42", "abc", "0", "-1", "99999999999999999999"}) {
    RecordPid(content);
    WriteFile(StatusPath(), "status");
    auto running = vpn_.FindRunning();
    ASSERT_FALSE(running) << '"' << content << '"';
    EXPECT_EQ(running.error().Text(), "no process id is recorded");
    EXPECT_TRUE(vpn_.Stop(0s));
    EXPECT_EQ(ModeOf(StatusPath()), -1);
  }
}

// What a resolvconf that works does with "-d NAME": notes its arguments and
// removes the record, as Debian's does before rewriting resolv.conf.
const std::string kResolvconf =
    "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/resolvconf.calls\"\n"
    "rm -f \"$(dirname \"$0\")/interface/$2\"\n";

// The DNS settings an ended OpenVPN left: removed only when its tunnel's
// device carries no tunnel now, and only when they are still there; the
// record of the device goes either way.
TEST_F(ProcessControl, LeftDnsSettingsAreRemovedOnlyWhereNoTunnelRunsNow) {
  struct Case {
    std::string name;
    std::optional<std::string> device;  // recorded
    bool recordHeld;
    std::string resolvconf;              // the program; empty: none
    std::optional<std::string> removal;  // nothing left: none; else "" removed, or the error
  };
  const Case cases[] = {
      {"never up", std::nullopt, true, kResolvconf, std::nullopt},
      {"killed", "tun9", true, kResolvconf, ""},
      {"removed by hand", "tun9", false, kResolvconf, std::nullopt},
      // "lo" is up and running, as another program's live tunnel would be.
      {"device taken by a live tunnel", "lo", true, kResolvconf, std::nullopt},
      {"resolvconf missing", "tun9", true, "", dir_ / "resolvconf" + ": No such file or directory"},
      {"resolvconf failing", "tun9", true, "#!/bin/sh\nexit 1\n", dir_ / "resolvconf" + " -d tun9.openvpn failed"},
      {"not a device name", "../tun9", true, kResolvconf, std::nullopt},
  };
  RecordPid("0");
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "interface");
    std::filesystem::create_directory(dir_ / "interface");
    ::unlink((dir_ / "resolvconf.calls").c_str());
    ::unlink((dir_ / "resolvconf").c_str());
    const std::string record = dir_ / ("interface/" + c.device.value_or("tun9") + ".openvpn");
    if (c.recordHeld) WriteFile(record, "nameserver 10.53.0.53\n");
    if (c.device) WriteFile(dir_ / "vanectl.device", *c.device);
    if (!c.resolvconf.empty()) {
      WriteFile(dir_ / "resolvconf", c.resolvconf);
      ::chmod((dir_ / "resolvconf").c_str(), 0755);
    }

    auto left = vpn_.RemoveLeftDnsSettings();
    ASSERT_EQ(left.has_value(), c.removal.has_value()) << c.name;
    if (left) {
      EXPECT_EQ(left->device, *c.device) << c.name;
      EXPECT_EQ(left->removed ? "" : left->removed.error().Text(), *c.removal) << c.name;
    }
    const bool removed = left && left->removed;
    EXPECT_EQ(ModeOf(record) != -1, c.recordHeld && !removed) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "resolvconf.calls"), removed ? "-d tun9.openvpn\n" : "") << c.name;
    EXPECT_EQ(ModeOf(dir_ / "vanectl.device"), -1) << c.name;
  }
}

// While the recorded OpenVPN runs, its settings are its own down script's.
TEST_F(ProcessControl, RunningOpenVpnKeepsItsDnsSettings) {
  Launch();
  std::filesystem::create_directory(dir_ / "interface");
  WriteFile(dir_ / "interface/tun9.openvpn", "nameserver 10.53.0.53\n");
  WriteFile(dir_ / "vanectl.device", "tun9");
  EXPECT_FALSE(vpn_.RemoveLeftDnsSettings());
  EXPECT_NE(ModeOf(dir_ / "interface/tun9.openvpn"), -1);
  EXPECT_EQ(ReadFile(dir_ / "vanectl.device"), "tun9");
}

TEST(TunnelDeviceState, OnlyAnUpDeviceWithCarrierCarriesATunnel) {
  EXPECT_TRUE(DeviceCarriesTunnel("lo"));
  EXPECT_FALSE(DeviceCarriesTunnel("vanectl-none0"));
  EXPECT_FALSE(DeviceCarriesTunnel("../lo"));
  EXPECT_FALSE(DeviceCarriesTunnel(""));
}

// A /proc of the test's with one process, 42: its command line ours, and
// what the case gives it of the rest.
class RecordedProcess : public testing::Test {
 protected:
  static constexpr std::chrono::system_clock::time_point kBoot{std::chrono::hours(24 * 365 * 50)};

  void Process(const std::string& uids, char state, long startTicks) {
    std::filesystem::create_directories(dir_ / "42");
    WriteFile(dir_ / "42/cmdline", std::string("/usr/sbin/openvpn\0--status\0/var/lib/vpn.status\0", 47));
    WriteFile(dir_ / "42/status", "Name:\topenvpn\nState:\tS (sleeping)\nUid:\t" + uids + "\nGid:\t0\t0\t0\t0\n");
    WriteFile(dir_ / "42/stat", "42 (open vpn) (x) " + std::string(1, state) +
                                    " 1 42 42 0 -1 4194560 1 0 0 0 0 0 0 0 " + "20 0 1 0 " +
                                    std::to_string(startTicks) + " 1 1\n");
  }
  bool Ours(std::chrono::system_clock::time_point recordedAt) const {
    return ProcessIdentity("/usr/sbin/openvpn", "/var/lib/vpn.status", dir_.Path(), kBoot).IsOurOpenVpn(42, recordedAt);
  }

  TempDir dir_;
};

TEST_F(RecordedProcess, IsOursOnlyWhenRootsAliveAndStartedByTheRecord) {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const auto started = kBoot + 100s;  // 100 seconds after boot
  struct Case {
    std::string name;
    std::string uids;
    char state;
    std::chrono::system_clock::time_point recordedAt;
    bool ours;
  };
  const Case cases[] = {
      {"ours", "0\t0\t0\t0", 'S', started + 10ms, true},
      {"recorded long after its start", "0\t0\t0\t0", 'S', started + 1h, true},
      {"another user's", "1000\t1000\t1000\t1000", 'S', started + 10ms, false},
      {"another user's, made root's by set-user-id", "1000\t0\t0\t0", 'S', started + 10ms, false},
      {"a zombie", "0\t0\t0\t0", 'Z', started + 10ms, false},
      {"started after the record", "0\t0\t0\t0", 'S', started - 1h, false},
  };
  for (const Case& c : cases) {
    Process(c.uids, c.state, 100 * ticks);
    EXPECT_EQ(Ours(c.recordedAt), c.ours) << c.name;
  }
}

TEST(OpenVpnInstalled, OnlyAMissingProgramEndsWith888) {
  TempDir dir;
  auto missing = CheckOpenVpnInstalled(dir / "no-openvpn");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "OpenVPN binary not found, please install the package");
  EXPECT_EQ(missing.error().Kind(), ErrorKind::OpenVpnMissing);

  WriteFile(dir / "openvpn", "");  // present, even if not executable
  EXPECT_TRUE(CheckOpenVpnInstalled(dir / "openvpn").has_value());
  // Any other failure of the test counts as installed.
  EXPECT_TRUE(CheckOpenVpnInstalled(dir / "openvpn/below").has_value());
}

struct PidLineCase {
  std::string line;
  pid_t pid;
};

class PidLine : public testing::TestWithParam<PidLineCase> {};

TEST_P(PidLine, ParsesOnlyAPositiveProcessId) { EXPECT_EQ(ParsePidLine(GetParam().line), GetParam().pid); }

INSTANTIATE_TEST_SUITE_P(Lines, PidLine,
                         testing::Values(PidLineCase{"42", 42}, PidLineCase{"+42", 42}, PidLineCase{" 42", 0},
                                         PidLineCase{"42 ", 0}, PidLineCase{"", 0}, PidLineCase{"abc", 0},
                                         PidLineCase{"4x", 0}, PidLineCase{"0", 0}, PidLineCase{"-42", 0},
                                         PidLineCase{"+-42", 0}, PidLineCase{"99999999999999999999", 0},
                                         // 2^32 + 42 must not wrap round to 42.
                                         PidLineCase{"4294967338", 0}, PidLineCase{"2147483647", 2147483647}));

TEST(PidFile, ReadsTheFirstLineOnly) {
  TempDir dir;
  WriteFile(dir / "pid", "42\r\n7\n");
  EXPECT_EQ(ReadPidFile(dir / "pid"), 42);
  EXPECT_FALSE(ReadPidFile(dir / "missing"));
}

struct CommandLineCase {
  std::string cmdline;
  bool ours;
};

class OpenVpnCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(OpenVpnCommandLine, NeedsTheProgramAndOurStatusFile) {
  const ProcessIdentity identity("/usr/sbin/openvpn", "/var/lib/vpn.status");
  EXPECT_EQ(identity.MatchesCommandLine(GetParam().cmdline), GetParam().ours);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OpenVpnCommandLine,
    testing::Values(CommandLineCase{"/usr/sbin/openvpn\0--config\0c\0--status\0/var/lib/vpn.status\0001\0"s, true},
                    CommandLineCase{"/bin/sh\0/usr/sbin/openvpn\0--status\0/var/lib/vpn.status\0001\0"s, true},
                    CommandLineCase{""s, false},  // a zombie
                    CommandLineCase{"sleep\0"
                                    "60\0"s,
                                    false},
                    CommandLineCase{"/usr/sbin/openvpn\0--status\0/tmp/other.status\0001\0"s, false},
                    CommandLineCase{"/usr/sbin/openvpn\0--log-append\0/var/lib/vpn.status\0"s, false},
                    CommandLineCase{"/usr/sbin/openvpn2\0--status\0/var/lib/vpn.status\0"s, false},
                    CommandLineCase{"vi\0--status\0/var/lib/vpn.status\0/usr/sbin/openvpn\0"s, false}));

}  // namespace
}  // namespace vanectl
