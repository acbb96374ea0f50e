#include "host/console.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <limits>

namespace vanectl {

namespace {

void WriteOut(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to tell anyone
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Echo is restored from a signal handler, so the saved settings live here.
volatile sig_atomic_t gEchoFd = -1;
struct termios gSavedTerminal;
struct termios gQuietTerminal;

constexpr std::array kInterruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

bool IsStopSignal(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// Interrupted: echo back on, then end by the same signal. Suspended: echo
// back on while stopped, and off again once continued.
extern "C" void OnSignalAtPasswordPrompt(int signal) {
  const int savedErrno = errno;
  if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSAFLUSH, &gSavedTerminal);
  if (IsStopSignal(signal)) {
    ::raise(SIGSTOP);
    if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gQuietTerminal);
    errno = savedErrno;
    return;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns echo off for its lifetime; a signal meanwhile never leaves the
// terminal without echo.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (::tcgetattr(fd, &gSavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignalAtPasswordPrompt;
    action.sa_flags = SA_RESTART;  // a continued read goes on where it was
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
      ::sigaction(kInterruptSignals[i], &action, &previous_[i]);
    }
    gQuietTerminal = gSavedTerminal;
    gQuietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gEchoFd = fd;
    ::tcsetattr(fd, TCSAFLUSH, &gQuietTerminal);
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(gEchoFd, TCSAFLUSH, &gSavedTerminal);
    gEchoFd = -1;
    for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
      ::sigaction(kInterruptSignals[i], &previous_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
  std::array<struct sigaction, kInterruptSignals.size()> previous_{};
};

}  // namespace

void Console::Print(std::string_view text) { WriteOut(outFd_, text); }

void Console::PrintLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteOut(outFd_, line);
}

std::optional<char> Console::peek() {
  while (pos_ == buffer_.size()) {
    if (ended_) return std::nullopt;
    buffer_.clear();
    pos_ = 0;
    char chunk[4096];
    ssize_t got = ::read(inFd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      return std::nullopt;
    }
    buffer_.assign(chunk, static_cast<std::size_t>(got));
  }
  return buffer_[pos_];
}

std::optional<char> Console::get() {
  auto c = peek();
  if (c) ++pos_;
  return c;
}

std::optional<std::string> Console::ReadLine() {
  std::string line;
  bool readAny = false;
  while (auto c = get()) {
    readAny = true;
    if (*c == '\n') return line;
    line += *c;
  }
  if (!readAny) return std::nullopt;
  return line;
}

std::string Console::readLineNoEcho() {
  std::string line;
  while (auto c = get()) {
    if (*c == '\n') break;
    if (*c != '\r') line += *c;
  }
  return line;
}

std::string Console::ReadPassword() {
  if (!IsTerminal()) return {};
  EchoOff quiet(inFd_);
  return readLineNoEcho();
}

std::expected<long long, IntReadFailure> Console::ReadInt() {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::optional<char> c = peek();
  while (c && isBlank(*c)) {
    get();
    c = peek();
  }
  if (!c) return std::unexpected(IntReadFailure::EndOfInput);
  get();
  bool negative = false;
  if (*c == '+' || *c == '-') {
    negative = *c == '-';
    c = get();
    if (!c) return std::unexpected(IntReadFailure::EndOfInput);
  }
  if (*c < '0' || *c > '9') return std::unexpected(IntReadFailure::Invalid);
  unsigned long long magnitude = 0;
  bool overflow = false;
  const unsigned long long limit =
      negative ? 1ULL + static_cast<unsigned long long>(std::numeric_limits<long long>::max())
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  while (c && *c >= '0' && *c <= '9') {
    unsigned digit = static_cast<unsigned>(*c - '0');
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
    c = get();  // the character after the digits is consumed with them
  }
  if (overflow) return std::unexpected(IntReadFailure::Invalid);
  if (negative) return magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

int Console::TerminalRows() const {
  struct winsize size {};
  if (::ioctl(inFd_, TIOCGWINSZ, &size) != 0) return -1;
  return size.ws_row;
}

bool Console::IsTerminal() const { return ::isatty(inFd_) == 1; }

}  // namespace vanectl
