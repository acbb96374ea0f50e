#include "common/line_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Reads every line of `content` with the given limit; "ERROR" ends the list
// when reading failed.
std::vector<std::string> ReadAll(const std::string& content, std::size_t limit) {
  TempDir dir;
  WriteFile(dir / "f", content);
  int fd = ::open((dir / "f").c_str(), O_RDONLY);
  LineReader reader(fd, limit, "f");
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      lines.push_back("ERROR");
      break;
    }
    if (!*line) break;
    lines.push_back(**line);
  }
  ::close(fd);
  return lines;
}

struct LineCase {
  const char* name;
  std::string content;
  std::size_t limit;
  std::vector<std::string> expected;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, SplitsAsDocumented) { EXPECT_EQ(ReadAll(GetParam().content, GetParam().limit), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    testing::Values(LineCase{"empty", "", 16, {}}, LineCase{"crlf", "a\r\nb\r\n", 16, {"a", "b"}},
                    LineCase{"no_final_newline", "a\nb", 16, {"a", "b"}},
                    LineCase{"only_one_cr_dropped", "a\r\r\n", 16, {"a\r"}},
                    LineCase{"empty_lines_kept", "\n\nx\n", 16, {"", "", "x"}},
                    LineCase{"fits_limit_with_newline", "abc\n", 4, {"abc"}},
                    LineCase{"over_limit", "abcd\n", 4, {"ERROR"}},
                    LineCase{"over_limit_after_good_line", "ab\nabcdef", 4, {"ab", "ERROR"}},
                    LineCase{"long_file_across_reads", std::string(40000, 'x') + "\ny\n", 65536,
                             {std::string(40000, 'x'), "y"}}),
    [](const auto& info) { return info.param.name; });

TEST(ReadFirstLine, OverlongFirstLineReadsAsEmpty) {
  TempDir dir;
  WriteFile(dir / "long", std::string(70000, 'x') + "\n{}");
  WriteFile(dir / "two", "{\"a\":1}\r\n{}\n");
  EXPECT_EQ(ReadFirstLine(dir / "long").value(), "");
  EXPECT_EQ(ReadFirstLine(dir / "two").value(), "{\"a\":1}");
  EXPECT_FALSE(ReadFirstLine(dir / "missing").has_value());
}

}  // namespace
}  // namespace vanectl
