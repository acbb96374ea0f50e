#include "host/child_process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// True when this process has no child left, running or ended but unreaped.
bool NoChildLeft() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The program a process runs: ours while a gated child waits.
std::filesystem::path ProgramOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// A program that leaves a mark with its arguments and working directory.
class GatedStart : public testing::Test {
 protected:
  GatedStart() {
    WriteFile(Program(),
              "#!/bin/sh\necho \"$@\" \"$(pwd)\" > " + Mark() + ".new && mv " + Mark() + ".new " + Mark() + "\n");
    ::chmod(Program().c_str(), 0755);
  }

  std::string Program() const { return dir_ / "program"; }
  std::string Mark() const { return dir_ / "mark"; }
  bool Ran() const { return ModeOf(Mark()) != -1; }

  TempDir dir_;
};

TEST_F(GatedStart, RunsTheProgramOnlyOnceReleased) {
  auto child = StartGatedProcess(Program(), {"a", "b"}, dir_.Path());
  ASSERT_TRUE(child) << child.error().Text();
  EXPECT_EQ(ProgramOf(child->Pid()), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_FALSE(Ran());
  ASSERT_TRUE(child->Release());
  EXPECT_EQ(ExitStatusOf(child->Pid()), 0);
  EXPECT_EQ(ReadFile(Mark()), "a b " + dir_.Path() + "\n");
}

TEST_F(GatedStart, UnreleasedChildEndsWithoutRunningTheProgram) {
  {
    auto child = StartGatedProcess(Program(), {});
    ASSERT_TRUE(child) << child.error().Text();
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_FALSE(Ran());
}

// However the starting process ends, a SIGKILL included, its gated child
// never runs the program: its gate closes with it.
TEST_F(GatedStart, ChildOfAKilledRunNeverRunsTheProgram) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphan comes to us
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    auto child = StartGatedProcess(Program(), {});
    const pid_t pid = child ? child->Pid() : -1;
    (void)::write(ids[1], &pid, sizeof pid);
    ::pause();  // until killed
  }
  ::close(ids[1]);
  pid_t gated = -1;
  ASSERT_EQ(::read(ids[0], &gated, sizeof gated), static_cast<ssize_t>(sizeof gated));
  ::close(ids[0]);
  ::kill(run, SIGKILL);
  ExitStatusOf(run);
  ASSERT_GT(gated, 0);
  const int status = ExitStatusOf(gated);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
  EXPECT_FALSE(Ran());
}

// What keeps the program from running is told before anything waits.
TEST_F(GatedStart, ChildThatCannotBeReadyIsNoChild) {
  ::chmod(Program().c_str(), 0644);
  auto notExecutable = StartGatedProcess(Program(), {});
  ASSERT_FALSE(notExecutable);
  EXPECT_EQ(notExecutable.error().Text(), "start " + Program() + ": Permission denied");
  ::chmod(Program().c_str(), 0755);
  auto noDirectory = StartGatedProcess(Program(), {}, dir_ / "missing");
  ASSERT_FALSE(noDirectory);
  EXPECT_EQ(noDirectory.error().Text(), "start " + Program() + ": No such file or directory");
  EXPECT_TRUE(NoChildLeft());
  EXPECT_FALSE(Ran());
}

// A file marked executable that is no program fails only at the exec.
TEST_F(GatedStart, ExecFailureShowsAtTheRelease) {
  WriteFile(Program(), "not a program");
  auto child = StartGatedProcess(Program(), {});
  ASSERT_TRUE(child) << child.error().Text();
  auto released = child->Release();
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().Text(), "start " + Program() + ": Exec format error");
  EXPECT_TRUE(NoChildLeft());
}

// Programs run as root: a directory on PATH must not decide which one runs,
// so neither start looks there for a bare name, not even for one that every
// PATH finds (/usr/bin/true).
TEST(ProgramStart, NeverSearchesThePath) {
  auto plain = StartProcess("true", {});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Text(), "start true: No such file or directory");
  auto gated = StartGatedProcess("true", {});
  ASSERT_FALSE(gated);
  EXPECT_EQ(gated.error().Text(), "start true: No such file or directory");
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace vanectl
