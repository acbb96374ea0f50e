#include "common/error.hpp"

#include <array>
#include <cstring>

namespace vanectl {

// GNU strerror_r: strerror's text, without its buffer shared between threads.
Error SystemError(const std::string& what, int errnum) {
  std::array<char, 256> buffer{};
  return Error(what + ": " + ::strerror_r(errnum, buffer.data(), buffer.size()));
}

}  // namespace vanectl
