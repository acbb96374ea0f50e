// Runs of vanectl take turns where two at once would lose track of an
// OpenVPN: between the look at the recorded OpenVPN and the start that
// records a new one, and across a stop. Only these short steps are held,
// never a prompt, so no run waits on another's dialogue.
#pragma once

#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

class RunLock {
 public:
  virtual ~RunLock() = default;

  // Waits while another run holds it.
  virtual Status Acquire() = 0;
  virtual void Release() = 0;
};

// The lock held for one scope.
class RunLockHold {
 public:
  explicit RunLockHold(RunLock& lock) : lock_(&lock) {}
  RunLockHold(RunLockHold&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  RunLockHold& operator=(RunLockHold&&) = delete;
  RunLockHold(const RunLockHold&) = delete;
  RunLockHold& operator=(const RunLockHold&) = delete;
  ~RunLockHold() {
    if (lock_ != nullptr) lock_->Release();
  }

 private:
  RunLock* lock_;
};

Result<RunLockHold> HoldRunLock(RunLock& lock);

// An exclusive flock(2) on a file of the data directory; the kernel lets it
// go when the process ends, however it ends. A file that is not ours (a
// link, a directory, another owner's, one others may open) is refused,
// never followed.
class FileRunLock final : public RunLock {
 public:
  explicit FileRunLock(std::string path) : path_(std::move(path)) {}

  Status Acquire() override;
  void Release() override { fd_.reset(); }

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace vanectl
