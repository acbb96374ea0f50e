// The terminal dialogue: every message goes to standard output at once, and
// every prompt reads standard input through one shared buffer, so answers
// piped in reach the prompts they were meant for.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vanectl {

enum class IntReadFailure { Invalid, EndOfInput };

class Console {
 public:
  explicit Console(int inFd = 0, int outFd = 1) : inFd_(inFd), outFd_(outFd) {}

  void Print(std::string_view text);
  void PrintLine(std::string_view text);

  // One line without its "\n" (a "\r" stays). At the end of the input the
  // last, unterminated line is returned; nullopt when nothing at all could
  // be read.
  std::optional<std::string> ReadLine();

  // The password line, read with echo off from a terminal; every "\r" is
  // dropped. When standard input is no terminal nothing is read and the
  // result is empty. An interrupting signal restores echo first, then ends
  // the process by that signal.
  std::string ReadPassword();

  // One integer: blanks and line ends before it are skipped; an optional
  // sign and decimal digits; the first character after the digits is
  // consumed. When the first non-blank character cannot start a number, or
  // the number overflows, it is Invalid (that character consumed).
  std::expected<long long, IntReadFailure> ReadInt();

  // The terminal's row count on the input descriptor, or -1.
  int TerminalRows() const;
  bool IsTerminal() const;

 private:
  std::optional<char> get();
  std::optional<char> peek();
  std::string readLineNoEcho();

  int inFd_;
  int outFd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace vanectl
