// Errors travel as values beside results; nothing is thrown across layers.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vanectl {

// What a failure is. The layer that meets it names its kind; the front end
// alone decides, from the kind, what the user reads and which exit code
// ends the run (failure_path).
enum class ErrorKind {
  TextHidden,         // the user sees generic lines; the text goes to the error report
  TextShown,          // the user reads the text itself
  NotRoot,            // the command needs root
  AlreadyRunning,     // our OpenVPN already runs
  StatusUnavailable,  // the service could not tell the connection's status
  OpenVpnMissing,     // the OpenVPN program is not installed
  UntrustedPeer,      // the server's certificate did not chain to the roots it must
  Usage,              // the command line, or standard input, cannot give what the run needs
};

class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::TextHidden) : text_(std::move(text)), kind_(kind) {}

  // The same failure, with the lower-level failure that caused it kept
  // beside its text: for a text that stays what users and reports know,
  // while what went wrong is still told where it matters.
  Error CausedBy(const Error& cause) && {
    cause_ = cause.Cause();
    return std::move(*this);
  }

  const std::string& Text() const { return text_; }
  ErrorKind Kind() const { return kind_; }
  // What went wrong at the bottom: the kept cause, else the text.
  const std::string& Cause() const { return cause_.empty() ? text_ : cause_; }

 private:
  std::string text_;
  ErrorKind kind_;
  std::string cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, ErrorKind kind = ErrorKind::TextHidden) {
  return std::unexpected(Error(std::move(text), kind));
}

// `what` followed by strerror's text for `errnum`.
Error SystemError(const std::string& what, int errnum);

}  // namespace vanectl
