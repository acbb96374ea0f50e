#include "common/retry_on_interrupt.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace vanectl {
namespace {

// A call that fails with the given errno values in turn, then returns 7.
struct ScriptedCall {
  std::vector<int> failures;
  int calls = 0;
  int operator()() {
    if (static_cast<std::size_t>(calls) < failures.size()) {
      errno = failures[static_cast<std::size_t>(calls++)];
      return -1;
    }
    ++calls;
    return 7;
  }
};

TEST(RetryOnInterrupt, RepeatsOnlyInterruptedCalls) {
  ScriptedCall interrupted{.failures = {EINTR, EINTR}};
  EXPECT_EQ(RetryOnInterrupt([&] { return interrupted(); }), 7);
  EXPECT_EQ(interrupted.calls, 3);

  ScriptedCall failing{.failures = {EINTR, EACCES, EINTR}};
  EXPECT_EQ(RetryOnInterrupt([&] { return failing(); }), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(failing.calls, 2);
}

}  // namespace
}  // namespace vanectl
