// Errors travel as values beside results; nothing is thrown across layers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace vanectl {

// An error that carries the exit code the run ends with.
class contextError {
 public:
  contextError(std::string s, int context) : s_(std::move(s)), context_(context) {}
  const std::string& Error() const { return s_; }
  int GetContext() const { return context_; }

 private:
  std::string s_;
  int context_;
};

// Any failure: its text, and the exit code when it is a contextError.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(contextError context) : text_(context.Error()), context_(std::move(context)) {}  // NOLINT

  const std::string& text() const { return text_; }
  const contextError* AsContext() const { return context_ ? &*context_ : nullptr; }

 private:
  std::string text_;
  std::optional<contextError> context_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(contextError context) { return std::unexpected(Error(std::move(context))); }

// The text of the last system call failure, as strerror gives it, after `what`.
Error SystemError(const std::string& what, int errnum);

}  // namespace vanectl
