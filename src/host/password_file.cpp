#include "host/password_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "common/text.hpp"

namespace vanectl {

namespace {

// Bits for the group, for others, or special: the file is not the user's alone.
constexpr unsigned kForbiddenBits = 07077;

std::unexpected<Error> Refuse(const std::string& path, const std::string& why) {
  return Fail("Refusing the password file " + path + ": " + why, ErrorKind::Usage);
}

// The reason in strerror's words.
std::unexpected<Error> RefuseFor(const std::string& path, int errnum) {
  return Fail(SystemError("Refusing the password file " + path, errnum).Text(), ErrorKind::Usage);
}

Status CheckUsersAlone(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return RefuseFor(path, errno);
  if (!S_ISREG(st.st_mode)) return Refuse(path, "it is not a regular file");
  if (st.st_uid != ::geteuid()) return Refuse(path, "it belongs to another user");
  if ((st.st_mode & kForbiddenBits) != 0) return Refuse(path, "others may open it (chmod 600 " + path + ")");
  return {};
}

}  // namespace

// O_NONBLOCK: a FIFO in its place must not hang the open; it is then
// refused as no regular file.
Result<std::string> ReadPasswordFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return Refuse(path, "it is a symbolic link; name the file itself");
  if (fd < 0) return RefuseFor(path, errno);
  const UniqueFd owned(fd);
  if (auto alone = CheckUsersAlone(fd, path); !alone) return std::unexpected(alone.error());
  LineReader reader(fd, constants::kLineLimit, path);
  auto line = reader.Next();
  if (!line) return Refuse(path, line.error().Text());
  std::string password(TrimSpace(line->value_or("")));
  if (password.empty()) return Refuse(path, "it holds no password");
  return password;
}

}  // namespace vanectl
