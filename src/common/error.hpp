// Errors travel as values beside results; nothing is thrown across layers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "common/exit_code.hpp"

namespace vanectl {

class Error {
 public:
  // A failure the user sees only as the generic failure lines; its text goes
  // to the error report.
  explicit Error(std::string text) : text_(std::move(text)) {}
  // A failure the user is told about in its own words, ending the run with
  // its own exit code.
  Error(std::string text, ExitCode exitCode) : text_(std::move(text)), exitCode_(exitCode) {}

  const std::string& Text() const { return text_; }
  std::optional<ExitCode> OwnExitCode() const { return exitCode_; }

 private:
  std::string text_;
  std::optional<ExitCode> exitCode_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(std::string text, ExitCode exitCode) {
  return std::unexpected(Error(std::move(text), exitCode));
}

// `what` followed by strerror's text for `errnum`.
Error SystemError(const std::string& what, int errnum);

}  // namespace vanectl
