// Where error reports go, behind an interface: the real client sends them to
// the collection server, the tests' fake keeps them.
#pragma once

#include <string_view>

namespace vanectl {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // Sends one event whose message is `message` and waits until the client
  // has finished with it. Prints nothing; a failed delivery is not reported.
  virtual void Send(std::string_view message) = 0;
};

}  // namespace vanectl
