// A system call a signal interrupted (it failed with EINTR) is made again:
// the signal has its own handling, the call's work is still to do.
#pragma once

#include <cerrno>

namespace vanectl {

// `call` makes one system call and returns its result, negative on failure;
// what the last call returned comes back, with errno as that call left it.
template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace vanectl
