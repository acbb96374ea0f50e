// Starting other programs: OpenVPN, detached and never waited for, and the
// screen-clearing command, waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/unique_fd.hpp"

namespace vanectl {

// The child's standard output; input and error are always the null device.
struct ChildOutput {
  int fd = -1;  // -1: the null device
};

// Starts `program`, a path never searched on PATH, with `arguments`, our
// environment, an empty signal mask whatever ours is, and our working
// directory unless `workingDirectory` names another.
Result<pid_t> StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                           ChildOutput output = {}, const std::string& workingDirectory = {});

// Waits until the child has ended; its wait status.
int WaitForExit(pid_t child);

// A child that runs its program only once released. Until then it waits,
// prepared; when the gate closes unreleased (this object gone, or this
// process ended however it ended) it ends without ever running it.
class GatedChild {
 public:
  GatedChild(pid_t pid, UniqueFd gate, std::string program);
  GatedChild(GatedChild&& other) noexcept;
  GatedChild& operator=(GatedChild&&) = delete;
  GatedChild(const GatedChild&) = delete;
  GatedChild& operator=(const GatedChild&) = delete;
  // Unreleased, the child ends at once and is reaped.
  ~GatedChild();

  pid_t Pid() const { return pid_; }

  // Lets the child run the program, and returns once it runs. An error, the
  // child reaped, when the program failed at its exec.
  Status Release();

 private:
  pid_t pid_;
  UniqueFd gate_;  // our end of the child's channel: the release goes out, its report comes back
  std::string program_;
  bool waiting_ = true;
};

// Starts a child made as StartProcess makes one (the null device as its
// standard output, `program` a path, never searched) that waits before it
// runs the program until it is released. Returns once it waits; an error,
// and no child left, when it could not be made ready: a working directory
// it cannot enter, a program it may not execute.
Result<GatedChild> StartGatedProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& workingDirectory = {});

// Looks every `look` until `done` says so or `grace` has passed: whether it
// did. Counted rather than timed, so that the wait is the same number of
// looks however the sleeps go.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds grace, std::chrono::milliseconds look);

}  // namespace vanectl
