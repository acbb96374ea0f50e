// A test service run as a child process: started, waited for until it
// writes its ready file, and stopped with the test. It never outlives the
// test program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vanectl::testing_support {

class ChildService {
 public:
  // Runs `args` (program first) with its output in `logFile`; returns once
  // `readyFile` holds text. A service that exits first, or is not ready
  // within 30 s, fails the test that started it.
  ChildService(std::vector<std::string> args, const std::string& readyFile, const std::string& logFile);
  ~ChildService();
  ChildService(const ChildService&) = delete;
  ChildService& operator=(const ChildService&) = delete;

  // What the service wrote into its ready file (its port, typically).
  const std::string& ReadyText() const { return readyText_; }

 private:
  pid_t pid_ = -1;
  std::string readyText_;
};

}  // namespace vanectl::testing_support
