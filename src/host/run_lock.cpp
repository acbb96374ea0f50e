#include "host/run_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

constexpr unsigned kLockFileMode = 0600;
// A lock file with any of these bits (for the group, for others, or special)
// is not ours.
constexpr unsigned kLockFileForbiddenBits = 07077;

// Anyone else who could open the file could hold the lock and keep every
// run of ours waiting.
Status CheckOurs(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(SystemError("stat " + path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("refusing lock file " + path + ": not a regular file");
  if (st.st_uid != ::geteuid()) return Fail("refusing lock file " + path + ": owned by another user");
  if ((st.st_mode & kLockFileForbiddenBits) != 0) {
    return Fail("refusing lock file " + path + ": others may open it");
  }
  return {};
}

}  // namespace

Result<RunLockHold> HoldRunLock(RunLock& lock) {
  if (auto acquired = lock.Acquire(); !acquired) return std::unexpected(acquired.error());
  return RunLockHold(lock);
}

// O_NONBLOCK: a FIFO put in its place must not hang the open; it is then
// refused as not a regular file.
Status FileRunLock::Acquire() {
  auto fd = OpenFile(path_, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, kLockFileMode);
  if (!fd) return std::unexpected(fd.error());
  if (auto ours = CheckOurs(fd->get(), path_); !ours) return ours;
  if (RetryOnInterrupt([&] { return ::flock(fd->get(), LOCK_EX); }) != 0) {
    return std::unexpected(SystemError("lock " + path_, errno));
  }
  fd_ = std::move(*fd);
  return {};
}

}  // namespace vanectl
