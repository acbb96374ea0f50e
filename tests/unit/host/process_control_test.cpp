#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/pid_file.hpp"
#include "host/process_identity.hpp"
#include "test_host.hpp"

extern char** environ;

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TestHost;
using testing_support::WriteFile;

// A stand-in for OpenVPN: it publishes its arguments, one per line, as its
// status file (the eighth argument), then runs until signalled.
std::string FakeOpenVPN(const std::string& beforeStart, const std::string& afterStart) {
  return "#!/bin/sh\n" + beforeStart + "\nprintf '%s\\n' \"$@\" > \"$8.new\" && mv \"$8.new\" \"$8\"\n" + afterStart +
         "\n";
}
const std::string kRunsUntilSignalled = "while :; do sleep 1; done";
const std::string kHonoursTerm = FakeOpenVPN("", kRunsUntilSignalled);
const std::string kIgnoresTerm = FakeOpenVPN("trap '' TERM", kRunsUntilSignalled);
const std::string kEndsAtOnce = FakeOpenVPN("", "exit 0");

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

class ProcessControl : public testing::Test {
 protected:
  explicit ProcessControl(const std::string& script = kHonoursTerm,
                          std::chrono::milliseconds killWait = std::chrono::milliseconds(0))
      : host(script, killWait) {}

  // Starts the fake and returns its id once it has published its arguments.
  pid_t Launch() {
    EXPECT_TRUE(host.os->LaunchOpenVPNConnection(host.dir / "client.ovpn"));
    for (int i = 0; i < 1000 && ModeOf(host.StatusPath()) < 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(ModeOf(host.StatusPath()), -1) << "the fake OpenVPN never started";
    return ParsePidLine(ReadFile(host.os->GetPidFile()));
  }

  void RecordPid(const std::string& content) { WriteFile(host.os->GetPidFile(), content); }

  TestHost host;
};

TEST_F(ProcessControl, LaunchRunsOpenVPNWithTheNineArgumentsAndRecordsItsId) {
  const pid_t pid = Launch();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadFile(host.os->GetPidFile()), std::to_string(pid));  // no newline
  EXPECT_EQ(ReadFile(host.StatusPath()), "--config\n" + host.dir / "client.ovpn" + "\n--auth-user-pass\n" +
                                             host.os->GetCredentialsFile() + "\n--log-append\n" +
                                             host.dir / "openvpn.log" + "\n--status\n" + host.StatusPath() + "\n1\n");
  EXPECT_EQ(ReadFile(host.Output()), "Checking for connection status...\n");
  EXPECT_TRUE(host.os->PidHealthCheck());
  ::kill(pid, SIGKILL);
  WaitForExit(pid);
}

TEST_F(ProcessControl, SecondLaunchReplacesTheRecordedId) {
  const pid_t first = Launch();
  ::unlink(host.StatusPath().c_str());
  const pid_t second = Launch();
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(host.os->GetPidFile()), std::to_string(second));
  for (pid_t pid : {first, second}) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid);
  }
}

TEST_F(ProcessControl, LaunchFailureRecordsAndPrintsNothing) {
  ::chmod(host.OpenVPNExec().c_str(), 0644);
  EXPECT_FALSE(host.os->LaunchOpenVPNConnection(host.dir / "client.ovpn"));
  EXPECT_EQ(ModeOf(host.os->GetPidFile()), -1);
  EXPECT_EQ(ReadFile(host.Output()), "");
}

// The stop's wait gives a process that honours SIGTERM the time to end;
// without it even a willing OpenVPN would be caught still alive.
class PoliteProcessControl : public ProcessControl {
 protected:
  PoliteProcessControl() : ProcessControl(kHonoursTerm, std::chrono::seconds(1)) {}
};

TEST_F(PoliteProcessControl, StopSendsOnlySigtermToOpenVPNThatHonoursIt) {
  const pid_t pid = Launch();
  EXPECT_TRUE(host.os->KillProc());
  const int status = WaitForExit(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ModeOf(host.StatusPath()), -1);
  EXPECT_EQ(ReadFile(host.os->GetPidFile()), std::to_string(pid));  // the pid file stays
}

class StubbornProcessControl : public ProcessControl {
 protected:
  StubbornProcessControl() : ProcessControl(kIgnoresTerm) {}
};

TEST_F(StubbornProcessControl, StopKillsOpenVPNThatIgnoresSigterm) {
  const pid_t pid = Launch();
  EXPECT_TRUE(host.os->KillProc());
  const int status = WaitForExit(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ModeOf(host.StatusPath()), -1);
}

class EndedProcessControl : public ProcessControl {
 protected:
  EndedProcessControl() : ProcessControl(kEndsAtOnce) {}
};

TEST_F(EndedProcessControl, StopAfterOpenVPNEndedStillSucceedsAndCleansUp) {
  const pid_t pid = Launch();
  WaitForExit(pid);
  EXPECT_FALSE(host.os->PidHealthCheck());
  EXPECT_TRUE(host.os->KillProc());
  EXPECT_EQ(ModeOf(host.StatusPath()), -1);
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
  WriteFile(host.StatusPath(), "status");

  auto health = host.os->PidHealthCheck();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().text(), "process not running");
  EXPECT_TRUE(host.os->KillProc());
  EXPECT_FALSE(HasExited(stranger));
  EXPECT_EQ(ModeOf(host.StatusPath()), -1);

  ::kill(stranger, SIGKILL);
  WaitForExit(stranger);
}

TEST_F(ProcessControl, WithoutPidFileHealthCheckAndStopFail) {
  WriteFile(host.StatusPath(), "status");
  EXPECT_FALSE(host.os->PidHealthCheck());
  EXPECT_FALSE(host.os->KillProc());
  EXPECT_NE(ModeOf(host.StatusPath()), -1);  // nothing else was done
}

// Unreadable ids count as no process: no signal goes anywhere (a stray
// signal to id 0 would reach this test's own process group).
TEST_F(ProcessControl, UnusableRecordedIdIsNoProcess) {
  for (const char* content : {"", " 42", "abc", "0", "-1", "99999999999999999999"}) {
    RecordPid(content);
    WriteFile(host.StatusPath(), "status");
    auto health = host.os->PidHealthCheck();
    ASSERT_FALSE(health) << '"' << content << '"';
    EXPECT_EQ(health.error().text(), "process running but query operation not permitted");
    EXPECT_TRUE(host.os->KillProc());
    EXPECT_EQ(ModeOf(host.StatusPath()), -1);
  }
}

struct PidLineCase {
  std::string line;
  pid_t pid;
};

class PidLine : public testing::TestWithParam<PidLineCase> {};

TEST_P(PidLine, ParsesOnlyAPositiveProcessId) { EXPECT_EQ(ParsePidLine(GetParam().line), GetParam().pid); }

INSTANTIATE_TEST_SUITE_P(
    Lines, PidLine,
    testing::Values(PidLineCase{"42", 42}, PidLineCase{"+42", 42}, PidLineCase{" 42", 0}, PidLineCase{"42 ", 0},
                    PidLineCase{"", 0}, PidLineCase{"abc", 0}, PidLineCase{"4x", 0}, PidLineCase{"0", 0},
                    PidLineCase{"-42", 0}, PidLineCase{"+-42", 0}, PidLineCase{"99999999999999999999", 0},
                    // 2^32 + 42 must not wrap round to 42.
                    PidLineCase{"4294967338", 0}, PidLineCase{"2147483647", 2147483647}));

TEST(PidFile, ReadsTheFirstLineOnly) {
  testing_support::TempDir dir;
  WriteFile(dir / "pid", "42\r\n7\n");
  EXPECT_EQ(ReadPidFile(dir / "pid"), 42);
  EXPECT_FALSE(ReadPidFile(dir / "missing"));
}

struct CommandLineCase {
  std::string cmdline;
  bool ours;
};

class OpenVPNCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(OpenVPNCommandLine, NeedsTheProgramAndOurStatusFile) {
  const ProcessIdentity identity("/usr/sbin/openvpn", "/var/lib/vpn.status");
  EXPECT_EQ(identity.MatchesCommandLine(GetParam().cmdline), GetParam().ours);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OpenVPNCommandLine,
    testing::Values(
        CommandLineCase{"/usr/sbin/openvpn\0--config\0c\0--status\0/var/lib/vpn.status\0001\0"s, true},
        CommandLineCase{"/bin/sh\0/usr/sbin/openvpn\0--status\0/var/lib/vpn.status\0001\0"s, true},
        CommandLineCase{""s, false},  // a zombie
        CommandLineCase{"sleep\0" "60\0"s, false},
        CommandLineCase{"/usr/sbin/openvpn\0--status\0/tmp/other.status\0001\0"s, false},
        CommandLineCase{"/usr/sbin/openvpn\0--log-append\0/var/lib/vpn.status\0"s, false},
        CommandLineCase{"/usr/sbin/openvpn2\0--status\0/var/lib/vpn.status\0"s, false},
        CommandLineCase{"vi\0--status\0/var/lib/vpn.status\0/usr/sbin/openvpn\0"s, false}));

}  // namespace
}  // namespace vanectl
