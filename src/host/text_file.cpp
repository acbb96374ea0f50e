#include "host/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

namespace {

// The mode a file created now with 0644 would get; umask(2) can only be
// read by setting it, and the run has one thread.
mode_t CreatedConfigMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return constants::kRewrittenConfigMode & ~mask;
}

mode_t ModeFor(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return CreatedConfigMode();
  return st.st_mode & 07777;
}

Status WriteNewFile(int fd, const std::string& path, std::string_view content, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return std::unexpected(SystemError("chmod " + path, errno));
  if (auto written = WriteAll(fd, content, path); !written) return written;
  if (::fsync(fd) != 0) return std::unexpected(SystemError("sync " + path, errno));
  return {};
}

}  // namespace

Status ReplaceFileContent(const std::string& path, std::string_view content) {
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(SystemError("create " + temporary, errno));
  auto written = WriteNewFile(fd.get(), temporary, content, ModeFor(path));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(SystemError("rename " + temporary + " " + path, errno));
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace vanectl
