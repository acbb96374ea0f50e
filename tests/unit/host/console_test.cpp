#include "host/console.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <unistd.h>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A console whose standard input holds `input` and then ends; its output
// goes to `output` (the null device when none is given).
class ScriptedConsole {
 public:
  explicit ScriptedConsole(const std::string& input, const std::string& output = "/dev/null",
                           const std::string& clearCommand = "true") {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    in_ = fds[0];
    out_ = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    console_.emplace(in_, out_, clearCommand);
  }
  ~ScriptedConsole() {
    ::close(in_);
    ::close(out_);
  }
  Console& Subject() { return *console_; }

 private:
  int in_ = -1;
  int out_ = -1;
  std::optional<Console> console_;
};

struct IntCase {
  const char* input;
  std::optional<long long> value;  // nullopt: Invalid
  const char* leftover;            // the next line after the answer
};

TEST(ConsoleReadInt, FollowsTheIntegerReadingRules) {
  const IntCase cases[] = {
      {"3\nnext\n", 3, "next"},
      {"\n\n  7\nnext\n", 7, "next"},  // blank lines do not end the wait
      {"5 junk\n", 5, "junk"},         // the blank after the digits is consumed
      {"-1\nnext\n", -1, "next"},
      {"+4\nnext\n", 4, "next"},
      {"abc\n", std::nullopt, "bc"},  // only the offending character goes
      {"99999999999999999999\nnext\n", std::nullopt, "next"},
      {"3\r\nnext\n", 3, "\n"},  // "\r" ends the number; the "\n" stays
  };
  for (const IntCase& c : cases) {
    ScriptedConsole scripted(c.input);
    auto value = scripted.Subject().ReadInt();
    if (c.value) {
      ASSERT_TRUE(value.has_value()) << c.input;
      EXPECT_EQ(*value, *c.value) << c.input;
    } else {
      ASSERT_FALSE(value.has_value()) << c.input;
      EXPECT_EQ(value.error(), IntReadFailure::Invalid) << c.input;
    }
    std::string expectedLeftover = c.leftover;
    if (expectedLeftover == "\n") expectedLeftover = "";
    EXPECT_EQ(scripted.Subject().ReadLine().value_or("<none>"), expectedLeftover) << c.input;
  }
}

TEST(ConsoleReadInt, EndOfInputIsTold) {
  for (const char* input : {"", " \n", "\n-"}) {  // a sign alone is no answer yet
    ScriptedConsole scripted(input);
    auto value = scripted.Subject().ReadInt();
    ASSERT_FALSE(value.has_value()) << input;
    EXPECT_EQ(value.error(), IntReadFailure::EndOfInput) << input;
  }
}

TEST(ConsoleReadLine, SharesOneBufferAcrossPrompts) {
  ScriptedConsole scripted("first\r\nsecond\nlast");
  Console& console = scripted.Subject();
  EXPECT_EQ(console.ReadLine(), "first\r");
  EXPECT_EQ(console.ReadLine(), "second");
  EXPECT_EQ(console.ReadLine(), "last");
  EXPECT_EQ(console.ReadLine(), std::nullopt);
}

// Piped in, the password is one more line of the shared input.
TEST(ConsolePassword, IsAPlainLineWhenInputIsNoTerminal) {
  ScriptedConsole scripted("mail\nsec\rret\r\nnext\n");
  Console& console = scripted.Subject();
  EXPECT_FALSE(console.IsTerminal());
  EXPECT_EQ(console.ReadLine(), "mail");
  EXPECT_EQ(console.ReadPassword(), "secret");
  EXPECT_EQ(console.ReadLine(), "next");
  EXPECT_EQ(console.ReadPassword(), std::nullopt);
  EXPECT_EQ(console.TerminalRows(), -1);
}

// The clear command writes where our messages go, in order with them, and
// never takes an answer meant for a prompt.
TEST(ConsoleClearScreen, RunsTheCommandOnOurOutputOnly) {
  TempDir dir;
  WriteFile(dir / "clear", "#!/bin/sh\nprintf '[cleared]'\nread line && printf '%s' \"$line\"\n");
  ::chmod((dir / "clear").c_str(), 0755);
  ScriptedConsole scripted("answer\n", dir / "out", dir / "clear");
  scripted.Subject().Print("before");
  EXPECT_EQ(scripted.Subject().ClearScreen(), -1);  // no terminal: no rows
  scripted.Subject().PrintLine("after");
  EXPECT_EQ(ReadFile(dir / "out"), "before[cleared]after\n");
  EXPECT_EQ(scripted.Subject().ReadLine(), "answer");
}

// Scripts read the dialogue on standard output: a warning never lands in it.
TEST(ConsoleWarn, WritesToStandardErrorOnly) {
  TempDir dir;
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  {
    Console console(in, out, "true", err);
    console.PrintLine("before");
    console.Warn("Warning: one");
    console.PrintLine("after");
    console.Warn("Fix: two");
  }
  EXPECT_EQ(ReadFile(dir / "out"), "before\nafter\n");
  EXPECT_EQ(ReadFile(dir / "err"), "Warning: one\nFix: two\n");
  ::close(in);
  ::close(out);
  ::close(err);
}

TEST(ConsoleClearScreen, MissingCommandStillTellsTheRows) {
  TempDir dir;
  ScriptedConsole scripted("", dir / "out", dir / "no-clear");
  EXPECT_EQ(scripted.Subject().ClearScreen(), -1);
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

bool EchoIsOn(int terminal) {
  struct termios modes;
  EXPECT_EQ(::tcgetattr(terminal, &modes), 0);
  return (modes.c_lflag & ECHO) != 0;
}

TEST(ConsolePassword, InterruptedPromptRestoresEchoThenEndsBySignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(EchoIsOn(terminal));
    pid_t child = ::fork();
    if (child == 0) {
      Console console(terminal, ::open("/dev/null", O_WRONLY));
      console.ReadPassword();  // never answered
      std::_Exit(0);
    }
    while (EchoIsOn(terminal)) {
    }  // the prompt is waiting, echo off
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_TRUE(EchoIsOn(terminal)) << signal;
    ::close(master);
    ::close(terminal);
  }
}

TEST(ConsolePassword, ReadsTheLineTypedAtTheTerminalWithoutEcho) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Typed once the prompt has turned echo off, as a person would.
  std::thread typist([&] {
    while (EchoIsOn(terminal)) {
    }
    EXPECT_EQ(::write(master, "secret\n", 7), 7);
  });
  const int output = ::open("/dev/null", O_WRONLY);
  Console console(terminal, output);
  EXPECT_EQ(console.ReadPassword(), "secret");
  typist.join();
  EXPECT_TRUE(EchoIsOn(terminal));
  char echoed[64];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_LE(::read(master, echoed, sizeof echoed), 0);  // nothing was echoed
  ::close(output);
  ::close(master);
  ::close(terminal);
}

TEST(ConsoleTerminal, TellsTheTerminalsRows) {
  int master = -1;
  int terminal = -1;
  struct winsize size{};
  size.ws_row = 37;
  size.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, &size), 0);
  const int output = ::open("/dev/null", O_WRONLY);
  Console console(terminal, output, "true");
  EXPECT_TRUE(console.IsTerminal());
  EXPECT_EQ(console.TerminalRows(), 37);
  EXPECT_EQ(console.ClearScreen(), 37);
  ::close(output);
  ::close(master);
  ::close(terminal);
}

}  // namespace
}  // namespace vanectl
