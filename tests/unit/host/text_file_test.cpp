#include "host/text_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FileReplacement, SwapsInANewFileWithTheOldMode) {
  TempDir dir;
  WriteFile(dir / "c", "old");
  ::chmod((dir / "c").c_str(), 0604);
  const ino_t before = InodeOf(dir / "c");
  ASSERT_TRUE(ReplaceFileContent(dir / "c", "new"));
  EXPECT_EQ(ReadFile(dir / "c"), "new");
  EXPECT_EQ(ModeOf(dir / "c"), 0604);
  EXPECT_NE(InodeOf(dir / "c"), before);  // replaced whole, never rewritten in place
}

TEST(FileReplacement, CreatesAMissingFileWith0644UnderTheUmask) {
  TempDir dir;
  const mode_t saved = ::umask(027);
  ASSERT_TRUE(ReplaceFileContent(dir / "c", "new"));
  ::umask(saved);
  EXPECT_EQ(ModeOf(dir / "c"), 0640);
}

TEST(FileReplacement, FailureLeavesNothingBehind) {
  TempDir dir;
  ::mkdir((dir / "c").c_str(), 0700);  // rename cannot put a file over a directory
  EXPECT_FALSE(ReplaceFileContent(dir / "c", "new"));
  EXPECT_EQ(ModeOf(dir / "c"), 0700);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_FALSE(ReplaceFileContent(dir / "missing-dir/c", "new"));
}

TEST(ReadLines, LinesAllowAtMost65535BytesBeforeTheLineEnd) {
  TempDir dir;
  const std::string longest(65535, 'x');
  WriteFile(dir / "c", longest + "\n" + longest);
  auto lines = ReadLines(dir / "c");
  ASSERT_TRUE(lines) << lines.error().Text();
  EXPECT_EQ(*lines, (std::vector<std::string>{longest, longest}));

  WriteFile(dir / "c", "a\n" + longest + "x\n");
  auto tooLong = ReadLines(dir / "c");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Text(), dir / "c" + ": line too long");
  WriteFile(dir / "c", longest + "\r\n");  // the "\r" counts
  EXPECT_FALSE(ReadLines(dir / "c"));
}

TEST(ReadLines, DropsOneCarriageReturnPerLine) {
  TempDir dir;
  WriteFile(dir / "c", "a\r\n\r\nb\r\r\nc");
  EXPECT_EQ(ReadLines(dir / "c").value(), (std::vector<std::string>{"a", "", "b\r", "c"}));
  WriteFile(dir / "c", "");
  EXPECT_EQ(ReadLines(dir / "c").value(), std::vector<std::string>{});
  EXPECT_FALSE(ReadLines(dir / "missing"));
}

}  // namespace
}  // namespace vanectl
