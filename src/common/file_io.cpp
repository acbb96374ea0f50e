#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.hpp"
#include "common/new_copies.hpp"
#include "common/paths.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Unnamed (O_TMPFILE), with no path until NameNewCopy, so that a run killed
// while writing it leaves nothing behind; created with `mode` as open(2)
// applies the umask.
Result<NamedCopy> CreateNewCopy(const std::string& path, mode_t mode) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return std::unexpected(SystemError("open " + path, errno));
    }
    // A file system without unnamed files (EISDIR, EINVAL: kernels before
    // them): a run killed while writing leaves the copy for the next run
    // to remove. Never through a link.
    return CreateNamedCopy(path, "open " + path, [mode](const std::string& name) {
      return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
  }
  NamedCopy copy{.fd = UniqueFd(fd), .path = {}};
  if (auto locked = LockNewCopy(copy.fd.get(), path); !locked) return std::unexpected(locked.error());
  return copy;
}

// The unnamed copy gets a name beside `path` only now that it is whole and
// locked, for the rename; linking through /proc needs no privilege.
Status NameNewCopy(NamedCopy& copy, const std::string& path) {
  if (!copy.path.empty()) return {};
  const std::string descriptor = JoinPath({constants::kProcRoot, "self/fd", std::to_string(copy.fd.get())});
  for (int attempt = 0; attempt < constants::kNewCopyNameAttempts; ++attempt) {
    std::string name = NewCopyPath(path, attempt);
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      copy.path = std::move(name);
      return {};
    }
    if (errno != EEXIST) return std::unexpected(SystemError("link " + path, errno));
  }
  return Fail("link " + path + ": every name tried for its new copy was taken");
}

// The bits the replacement must end with, and whether the umask may have
// taken some of them away at its creation.
struct TargetMode {
  mode_t bits;
  bool setAgain;
};

TargetMode TargetModeOf(const std::string& path, mode_t mode, ReplacedMode rule) {
  struct stat st;
  if (rule == ReplacedMode::KeepExisting && ::stat(path.c_str(), &st) == 0) return {st.st_mode & 07777, true};
  return {mode, rule == ReplacedMode::Exact};
}

// The content, on disk when it succeeds.
Status FillNewCopy(const NamedCopy& copy, const std::string& path, std::string_view content, TargetMode mode) {
  if (mode.setAgain && ::fchmod(copy.fd.get(), mode.bits) != 0) {
    return std::unexpected(SystemError("chmod " + path, errno));
  }
  if (auto written = WriteAll(copy.fd.get(), content, path); !written) return written;
  if (::fsync(copy.fd.get()) != 0) return std::unexpected(SystemError("sync " + path, errno));
  return {};
}

// Everything up to the rename; on failure the copy is gone and `path` is as
// it was. The copy stays locked until it is renamed or removed.
Status PutNewCopyInPlace(NamedCopy& copy, const std::string& path, std::string_view content, TargetMode mode) {
  auto placed = FillNewCopy(copy, path, content, mode);
  if (placed) placed = NameNewCopy(copy, path);
  if (placed && ::rename(copy.path.c_str(), path.c_str()) != 0) {
    placed = std::unexpected(SystemError("rename " + path, errno));
  }
  if (!placed && !copy.path.empty()) ::unlink(copy.path.c_str());
  return placed;
}

}  // namespace

Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode) {
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return std::unexpected(SystemError("open " + path, errno));
  return UniqueFd(fd);
}

Status WriteAll(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t written = RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return std::unexpected(SystemError("write " + what, errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status ReplaceFile(const std::string& path, std::string_view content, mode_t mode, ReplacedMode rule) {
  const TargetMode target = TargetModeOf(path, mode, rule);
  auto copy = CreateNewCopy(path, target.bits);
  if (!copy) return std::unexpected(copy.error());
  if (auto placed = PutNewCopyInPlace(*copy, path, content, target); !placed) return placed;
  // Some file systems tell of a failed write only at the close.
  if (::close(copy->fd.release()) != 0) return std::unexpected(SystemError("close " + path, errno));
  return SyncDirectory(DirectoryOf(path));
}

Status SyncDirectory(const std::string& directory) {
  auto fd = OpenFile(directory, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  if (::fsync(fd->get()) != 0) return std::unexpected(SystemError("sync " + directory, errno));
  return {};
}

Result<std::string> ReadToEnd(int fd, const std::string& what) {
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got < 0) return std::unexpected(SystemError("read " + what, errno));
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<std::string> ReadWholeFile(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return ReadToEnd(fd->get(), path);
}

bool PathMayExist(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace vanectl
