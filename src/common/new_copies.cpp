#include "common/new_copies.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "common/constants.hpp"
#include "common/retry_on_interrupt.hpp"

namespace vanectl {

namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::uint64_t RandomBits(int attempt) {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == sizeof bits) return bits;
  // Only uniqueness matters: every copy is made exclusively, and a name
  // that is taken is drawn again.
  return (static_cast<std::uint64_t>(::getpid()) << 16) + static_cast<std::uint64_t>(attempt);
}

bool StillNamed(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the copy at `path` if its lock can be taken, holding the lock
// until it is gone. A name that has meanwhile come to name another file is
// left alone.
void RemoveIfAbandoned(const std::filesystem::path& path) {
  const int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return;
  const UniqueFd fd(opened);
  struct stat locked{};
  struct stat named{};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &locked) != 0 ||
      ::lstat(path.c_str(), &named) != 0 || !SameFile(locked, named)) {
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::string NewCopyPath(const std::string& path, int attempt) {
  const std::size_t nameStart = path.rfind('/') + 1;  // npos + 1 is 0: no directory
  std::string copy = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".";
  std::uint64_t bits = RandomBits(attempt);
  for (std::size_t i = 0; i < constants::kNewCopyLetters; ++i, bits /= kLetters.size()) {
    copy += kLetters[bits % kLetters.size()];
  }
  return copy;
}

bool IsNewCopyName(std::string_view name) {
  constexpr std::size_t kLetterCount = constants::kNewCopyLetters;
  // ".", at least one character of the stored name, ".", the letters.
  if (name.size() < kLetterCount + 3 || !name.starts_with('.')) return false;
  const std::string_view letters = name.substr(name.size() - kLetterCount);
  return name[name.size() - kLetterCount - 1] == '.' &&
         std::ranges::all_of(letters, [](char c) { return kLetters.find(c) != std::string_view::npos; });
}

Status LockNewCopy(int fd, const std::string& shown) {
  if (RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX); }) != 0) {
    return std::unexpected(SystemError("lock " + shown, errno));
  }
  return {};
}

Result<NamedCopy> CreateNamedCopy(const std::string& path, const std::string& failure,
                                  const std::function<int(const std::string&)>& create) {
  for (int attempt = 0; attempt < constants::kNewCopyNameAttempts; ++attempt) {
    std::string name = NewCopyPath(path, attempt);
    const int fd = create(name);
    if (fd < 0) {
      if (errno != EEXIST && errno != EINTR) return std::unexpected(SystemError(failure, errno));
      continue;
    }
    NamedCopy copy{.fd = UniqueFd(fd), .path = std::move(name)};
    if (auto locked = LockNewCopy(copy.fd.get(), path); !locked) {
      std::error_code ignored;
      std::filesystem::remove(copy.path, ignored);
      return std::unexpected(locked.error());
    }
    if (StillNamed(copy.fd.get())) return copy;
  }
  return Fail(failure + ": every name tried for its new copy was taken");
}

void RemoveAbandonedCopies(const std::string& directory, CopiesOf copies) {
  std::error_code error;
  for (std::filesystem::directory_iterator entries(directory, error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string name = entries->path().filename().native();
    if (!IsNewCopyName(name)) continue;
    // ".", the original's name, ".", the letters.
    const std::string original = name.substr(1, name.size() - constants::kNewCopyLetters - 2);
    struct stat beside{};
    if (copies == CopiesOf::FilesBeside &&
        (::lstat((entries->path().parent_path() / original).c_str(), &beside) != 0 || !S_ISREG(beside.st_mode))) {
      continue;
    }
    RemoveIfAbandoned(entries->path());
  }
}

}  // namespace vanectl
