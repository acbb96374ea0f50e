/*
 * Checks how LineReader splits input from a file descriptor, from text in memory and from terminal
 * input, and how ForEachLine and ReadFirstLine behave on top of it. Files and texts have a line
 * limit and drop one "\r" before the line end; terminal input has neither rule and treats a read
 * error as the end. Drain collects the lines into a list that the case tables compare. Visits
 * plays the callback of ForEachLine, stopping or failing at chosen lines.
 */
#include "common/line_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Every line `reader` gives; "ERROR" ends the list when reading failed.
std::vector<std::string> Drain(LineReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.Next();
    // Next has three outcomes: an error, success without a line at the end of input, and a line.
    // An empty line is still a line, so it does not end the loop.
    if (!line) {
      lines.push_back("ERROR");
      break;
    }
    if (!*line) break;
    lines.push_back(**line);
  }
  return lines;
}

// Reads every line of `content` as a file with the given limit, or as the
// terminal when there is no limit.
std::vector<std::string> ReadAll(const std::string& content, std::optional<std::size_t> limit) {
  TempDir dir;
  WriteFile(dir / "f", content);
  const int fd = ::open((dir / "f").c_str(), O_RDONLY);
  LineReader reader = limit ? LineReader(fd, *limit, "f") : LineReader::ForTerminal(fd);
  // Reading takes place as lines are asked for, so the list must be complete before the descriptor
  // is closed.
  std::vector<std::string> lines = Drain(reader);
  ::close(fd);
  return lines;
}

struct LineCase {
  // Becomes part of the test's name, so it must be unique within its table and use just letters,
  // digits and underscores.
  const char* name;
  std::string content;
  // Counts the bytes of a line with its ending: at 4, "abc\n" fits, while "abc\r\n" has five bytes
  // and fails although its "\r" would be dropped.
  std::optional<std::size_t> limit;  // none: read as the terminal
  std::vector<std::string> expected;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, SplitsAsDocumented) { EXPECT_EQ(ReadAll(GetParam().content, GetParam().limit), GetParam().expected); }

// Text read whole splits as the file holding it does.
class TextLineRules : public testing::TestWithParam<LineCase> {};

TEST_P(TextLineRules, SplitsAsTheFile) {
  // value() throws when there is no limit, so terminal cases cannot be run through this suite.
  LineReader reader = LineReader::ForText(GetParam().content, GetParam().limit.value(), "f");
  EXPECT_EQ(Drain(reader), GetParam().expected);
}

constexpr std::nullopt_t kTerminal = std::nullopt;

// Both suites below run this table, so a case added here must hold for a file and for text in
// memory alike.
const LineCase kFileCases[] = {
    LineCase{"empty", "", 16, {}},
    LineCase{"crlf", "a\r\nb\r\n", 16, {"a", "b"}},
    LineCase{"no_final_newline", "a\nb", 16, {"a", "b"}},
    LineCase{"only_one_cr_dropped", "a\r\r\n", 16, {"a\r"}},
    LineCase{"cr_dropped_from_last_line", "a\nb\r", 16, {"a", "b"}},
    LineCase{"empty_lines_kept", "\n\nx\n", 16, {"", "", "x"}},
    LineCase{"fits_limit_with_newline", "abc\n", 4, {"abc"}},
    LineCase{"over_limit", "abcd\n", 4, {"ERROR"}},
    LineCase{"cr_counts_toward_limit", "abc\r\n", 4, {"ERROR"}},
    LineCase{"last_line_fits_below_limit", "ab\nabc", 4, {"ab", "abc"}},
    LineCase{"over_limit_after_good_line", "ab\nabcdef", 4, {"ab", "ERROR"}},
    LineCase{"long_file_across_reads", std::string(40000, 'x') + "\ny\n", 65536, {std::string(40000, 'x'), "y"}}};

INSTANTIATE_TEST_SUITE_P(File, LineRules, testing::ValuesIn(kFileCases),
                         [](const auto& instance) { return instance.param.name; });
INSTANTIATE_TEST_SUITE_P(Text, TextLineRules, testing::ValuesIn(kFileCases),
                         [](const auto& instance) { return instance.param.name; });

// Prompts read standard input: a typed "\r" is part of the answer, and no
// answer is too long.
INSTANTIATE_TEST_SUITE_P(
    Terminal, LineRules,
    testing::Values(LineCase{"empty", "", kTerminal, {}}, LineCase{"cr_kept", "a\r\nb\r", kTerminal, {"a\r", "b\r"}},
                    LineCase{"no_final_newline", "a\nb", kTerminal, {"a", "b"}},
                    LineCase{"empty_lines_kept", "\n\nx\n", kTerminal, {"", "", "x"}},
                    LineCase{"no_limit", std::string(200000, 'x') + "\ny", kTerminal, {std::string(200000, 'x'), "y"}}),
    [](const auto& instance) { return instance.param.name; });

// A directory opens but cannot be read.
TEST(LineReaderReadError, FailsAFileButJustEndsTerminalInput) {
  TempDir dir;
  // Opening succeeds and the first read fails, which gives a read error without any special setup.
  const int fd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader file(fd, 16, "settings");
  auto line = file.Next();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().Text(), "read settings: Is a directory");

  // The same descriptor fails again, but here Drain must return an empty list, without even its
  // "ERROR" entry.
  LineReader terminal = LineReader::ForTerminal(fd);
  EXPECT_EQ(Drain(terminal), std::vector<std::string>{});
  EXPECT_EQ(terminal.Peek(), std::nullopt);
  ::close(fd);
}

TEST(LineReaderBytes, ShareTheBufferWithLines) {
  TempDir dir;
  WriteFile(dir / "f", "12 rest\nnext\n");
  const int fd = ::open((dir / "f").c_str(), O_RDONLY);
  LineReader reader = LineReader::ForTerminal(fd);
  // Peek leaves the byte in place, so the Get that follows returns the same '1'.
  EXPECT_EQ(reader.Peek(), '1');
  EXPECT_EQ(reader.Get(), '1');
  EXPECT_EQ(reader.Get(), '2');
  // The two bytes already taken are gone from the first line, while the space after them is kept.
  EXPECT_EQ(Drain(reader), (std::vector<std::string>{" rest", "next"}));
  EXPECT_EQ(reader.Get(), std::nullopt);
  ::close(fd);
}

TEST(LineReaderText, NamesTheTextInItsError) {
  // Sixteen bytes without a newline already fail a limit of 16: an unterminated last line has to
  // stay below the limit.
  LineReader reader = LineReader::ForText("a\n" + std::string(16, 'x'), 16, "/etc/x.conf");
  EXPECT_EQ(reader.Next().value(), "a");
  auto line = reader.Next();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().Text(), "/etc/x.conf: line too long");
}

// Visits lines until `stopAt` (which it takes) or `failAt` (which it refuses).
struct Visits {
  std::vector<std::string> lines;
  std::string stopAt = "stop";
  std::string failAt = "fail";

  // The stop line is recorded before the visit ends, but a refused line is not, so `lines` shows
  // which of the two happened.
  Result<LineFlow> operator()(std::string line) {
    if (line == failAt) return Fail("refused " + line);
    lines.push_back(std::move(line));
    // Compares the stored copy because `line` has been moved from.
    return lines.back() == stopAt ? LineFlow::Stop : LineFlow::Continue;
  }
};

// Where a visit ends, and what it returns: lines past a stop are never read,
// not even to find them too long.
TEST(ForEachLine, EndsAtTheStopTheFirstErrorOrTheEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> visited;
    std::string error;  // empty: success
  };
  const std::string tooLong(16, 'x');
  // The second case puts an overlong line after the stop and still expects success; the fourth
  // puts it before the stop and expects the error.
  const Case cases[] = {
      {"a\nb", {"a", "b"}, ""},
      {"a\nstop\n" + tooLong + "\nb\n", {"a", "stop"}, ""},
      {"a\nfail\nb\n", {"a"}, "refused fail"},
      {"a\n" + tooLong + "\nstop\n", {"a"}, "t: line too long"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    Visits visits;
    LineReader reader = LineReader::ForText(c.text, 16, "t");
    // std::ref makes the calls record into this object, whose lines are checked next, and not into
    // a copy.
    const Status status = ForEachLine(reader, std::ref(visits));
    EXPECT_EQ(visits.lines, c.visited) << c.text;
    EXPECT_EQ(status ? "" : status.error().Text(), c.error) << c.text;
  }
}

TEST(ForEachLine, OpensTheFileAtThePath) {
  TempDir dir;
  WriteFile(dir / "f", "a\r\nstop\nb\n");
  Visits visits;
  ASSERT_TRUE(ForEachLine(dir / "f", 16, std::ref(visits)));
  EXPECT_EQ(visits.lines, (std::vector<std::string>{"a", "stop"}));
  auto missing = ForEachLine(dir / "missing", 16, std::ref(visits));
  ASSERT_FALSE(missing);
  // The slash binds tighter than the plus, so the path is joined before the message is put
  // together.
  EXPECT_EQ(missing.error().Text(), "open " + dir / "missing" + ": No such file or directory");
}

TEST(ReadFirstLine, OverlongFirstLineReadsAsEmpty) {
  TempDir dir;
  // The second line is valid and short, so returning "{}" would show that the overlong line had
  // been skipped.
  WriteFile(dir / "long", std::string(70000, 'x') + "\n{}");
  WriteFile(dir / "two", "{\"a\":1}\r\n{}\n");
  // An overlong line is a success with an empty string, whereas a missing file is an error.
  EXPECT_EQ(ReadFirstLine(dir / "long").value(), "");
  EXPECT_EQ(ReadFirstLine(dir / "two").value(), "{\"a\":1}");
  EXPECT_FALSE(ReadFirstLine(dir / "missing").has_value());
}

}  // namespace
}  // namespace vanectl
