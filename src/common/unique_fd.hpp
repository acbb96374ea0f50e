// Owns a file descriptor and closes it on every way out.
#pragma once

#include <unistd.h>

#include <utility>

namespace vanectl {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The names of the standard handle it mirrors, an exception the naming
  // convention makes (README).
  // NOLINTBEGIN(readability-identifier-naming)
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Gives the descriptor up, for a caller that closes it and wants to know
  // whether that worked.
  int release() { return std::exchange(fd_, -1); }
  // NOLINTEND(readability-identifier-naming)

 private:
  int fd_ = -1;
};

}  // namespace vanectl
