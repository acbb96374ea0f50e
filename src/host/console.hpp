// The terminal dialogue: every message goes to standard output at once, and
// every prompt reads standard input through one shared buffer, so answers
// piped in reach the prompts they were meant for. Warnings go to standard
// error, so that scripts reading the dialogue see it unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

enum class IntReadFailure { Invalid, EndOfInput };

class Console {
 public:
  // `clearCommand` is the program that clears the screen.
  explicit Console(int inFd = 0, int outFd = 1, std::string clearCommand = std::string(constants::kClearCommand),
                   int errFd = 2);

  void Print(std::string_view text);
  void PrintLine(std::string_view text);
  // One line on standard error.
  void Warn(std::string_view line);

  // One line without its "\n" (a "\r" stays). At the end of the input the
  // last, unterminated line is returned; nullopt when nothing at all could
  // be read.
  std::optional<std::string> ReadLine();

  // The password line, read with echo off from a terminal and as a plain
  // line otherwise; every "\r" is dropped, and nullopt is the end of the
  // input, as for ReadLine. An interrupting signal restores echo first, then
  // ends the process by that signal.
  std::optional<std::string> ReadPassword();

  // One integer: blanks and line ends before it are skipped; an optional
  // sign and decimal digits; the first character after the digits is
  // consumed. When the first non-blank character cannot start a number, or
  // the number overflows, it is Invalid (that character consumed).
  std::expected<long long, IntReadFailure> ReadInt();

  // Runs the clear command on our output (it never reads our input) and
  // returns the terminal's row count, -1 when the input is no terminal.
  int ClearScreen();

  int TerminalRows() const;
  bool IsTerminal() const;
  // Whether warnings reach a terminal, where a waiting run shows its progress.
  bool WarningsReachTerminal() const;

 private:
  int inFd_;
  int outFd_;
  int errFd_;
  std::string clearCommand_;
  LineReader input_;
};

}  // namespace vanectl
