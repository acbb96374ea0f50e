#include "host/console.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <optional>

#include "common/decimal.hpp"
#include "common/file_io.hpp"
#include "common/text.hpp"
#include "host/child_process.hpp"

namespace vanectl {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void WriteOut(int fd, std::string_view text) {
  (void)WriteAll(fd, text, {});  // a failure has nowhere left to be told
}

std::string WithLineEnd(std::string_view text) {
  std::string line(text);
  line += '\n';
  return line;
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
    (void)::raise(SIGSTOP);
    if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gQuietTerminal);
    errno = savedErrno;
    return;
  }
  (void)::signal(signal, SIG_DFL);
  (void)::raise(signal);
}

// Turns echo off for its lifetime; a signal meanwhile never leaves the
// terminal without echo.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (::tcgetattr(fd, &gSavedTerminal) != 0) return;
    struct sigaction action{};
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

Console::Console(int inFd, int outFd, std::string clearCommand, int errFd)
    : inFd_(inFd),
      outFd_(outFd),
      errFd_(errFd),
      clearCommand_(std::move(clearCommand)),
      input_(LineReader::ForTerminal(inFd)) {}

// Printing changes the terminal this object stands for, so it is no const
// member, whatever it does to the members themselves.
// NOLINTBEGIN(readability-make-member-function-const)
void Console::Print(std::string_view text) { WriteOut(outFd_, text); }

void Console::PrintLine(std::string_view text) { WriteOut(outFd_, WithLineEnd(text)); }

void Console::Warn(std::string_view line) { WriteOut(errFd_, WithLineEnd(line)); }
// NOLINTEND(readability-make-member-function-const)

std::optional<std::string> Console::ReadLine() { return input_.Next().value_or(std::nullopt); }

std::optional<std::string> Console::ReadPassword() {
  std::optional<EchoOff> quiet;
  if (IsTerminal()) quiet.emplace(inFd_);
  std::optional<std::string> line = ReadLine();
  if (line) std::erase(*line, '\r');
  return line;
}

std::expected<long long, IntReadFailure> Console::ReadInt() {
  std::optional<char> c = input_.Peek();
  while (c && IsSpace(*c)) {
    input_.Get();
    c = input_.Peek();
  }
  if (!c) return std::unexpected(IntReadFailure::EndOfInput);
  std::string number(1, *input_.Get());
  if (*c == '+' || *c == '-') {
    c = input_.Get();
    if (!c) return std::unexpected(IntReadFailure::EndOfInput);
    number += *c;
  }
  if (!IsDigit(*c)) return std::unexpected(IntReadFailure::Invalid);
  // The character after the digits is consumed with them.
  while ((c = input_.Get()) && IsDigit(*c)) number += *c;
  auto value = ParseDecimal(number);
  if (!value) return std::unexpected(IntReadFailure::Invalid);
  return *value;
}

int Console::ClearScreen() {
  if (auto child = StartProcess(clearCommand_, {}, ChildOutput{outFd_})) WaitForExit(*child);
  return TerminalRows();
}

int Console::TerminalRows() const {
  struct winsize size{};
  if (::ioctl(inFd_, TIOCGWINSZ, &size) != 0) return -1;
  return size.ws_row;
}

bool Console::IsTerminal() const { return ::isatty(inFd_) == 1; }

bool Console::WarningsReachTerminal() const { return ::isatty(errFd_) == 1; }

}  // namespace vanectl
