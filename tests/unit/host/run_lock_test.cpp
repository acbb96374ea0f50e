#include "host/run_lock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "common/unique_fd.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::TempDir;
using testing_support::WriteFile;

// Whether another run could take the lock now: flock conflicts between two
// opens of the file even within one process.
bool FreeForAnotherRun(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(fd.get(), LOCK_UN);
  return true;
}

TEST(FileRunLock, IsHeldUntilReleasedInAFilePrivateToItsOwner) {
  TempDir dir;
  const std::string path = dir / "vanectl.lock";
  FileRunLock lock(path);
  const mode_t saved = ::umask(0);
  ASSERT_TRUE(lock.Acquire());
  ::umask(saved);
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_FALSE(FreeForAnotherRun(path));
  lock.Release();
  EXPECT_TRUE(FreeForAnotherRun(path));

  {
    auto hold = HoldRunLock(lock);  // an existing file of ours is taken again
    ASSERT_TRUE(hold);
    EXPECT_FALSE(FreeForAnotherRun(path));
  }
  EXPECT_TRUE(FreeForAnotherRun(path));
}

// OpenVPN is started while the lock is held and outlives the run: had it
// inherited the lock, no later run could ever take it.
TEST(FileRunLock, IsNotHandedToChildren) {
  TempDir dir;
  const std::string path = dir / "vanectl.lock";
  FileRunLock lock(path);
  ASSERT_TRUE(lock.Acquire());
  char program[] = "sleep";
  char duration[] = "30";
  char* argv[] = {program, duration, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.Release();
  EXPECT_TRUE(FreeForAnotherRun(path));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

struct ForeignLockCase {
  const char* what;
  // False when this user cannot plant it (another user's file needs root).
  std::function<bool(const TempDir&, const std::string&)> plant;
};

class ForeignLockFile : public testing::TestWithParam<ForeignLockCase> {};

// Not ours: refused, never followed, and nothing is created in its place.
TEST_P(ForeignLockFile, IsRefused) {
  TempDir dir;
  const std::string path = dir / "vanectl.lock";
  if (!GetParam().plant(dir, path)) GTEST_SKIP() << "cannot plant " << GetParam().what;
  FileRunLock lock(path);
  auto acquired = lock.Acquire();
  EXPECT_FALSE(acquired) << GetParam().what;
  EXPECT_EQ(ModeOf(dir / "target"), -1) << GetParam().what;
}

bool PlantFile(const std::string& path, mode_t mode) {
  WriteFile(path, "");
  return ::chmod(path.c_str(), mode) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignLockFile,
    testing::Values(
        ForeignLockCase{"a link to a file that is not there",
                        [](const TempDir& dir, const std::string& path) {
                          return ::symlink((dir / "target").c_str(), path.c_str()) == 0;
                        }},
        ForeignLockCase{"a link to a file of ours",
                        [](const TempDir& dir, const std::string& path) {
                          return PlantFile(dir / "ours", 0600) && ::symlink((dir / "ours").c_str(), path.c_str()) == 0;
                        }},
        ForeignLockCase{"a directory",
                        [](const TempDir&, const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }},
        ForeignLockCase{"a FIFO",
                        [](const TempDir&, const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        ForeignLockCase{"readable by others",
                        [](const TempDir&, const std::string& path) { return PlantFile(path, 0644); }},
        ForeignLockCase{"writable by the group",
                        [](const TempDir&, const std::string& path) { return PlantFile(path, 0620); }},
        ForeignLockCase{"set-user-id", [](const TempDir&, const std::string& path) { return PlantFile(path, 04600); }},
        ForeignLockCase{"another user's",
                        [](const TempDir&, const std::string& path) {
                          return PlantFile(path, 0600) &&
                                 ::chown(path.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
                        }},
        ForeignLockCase{"in a directory that is not there",
                        [](const TempDir& dir, const std::string&) { return ::rmdir(dir.Path().c_str()) == 0; }}));

}  // namespace
}  // namespace vanectl
