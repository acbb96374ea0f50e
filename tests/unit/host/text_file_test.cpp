#include "host/text_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vanectl {
namespace {

using testing_support::InodeOf;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(FileReplacement, SwapsInANewFileWithTheOldMode) {
  TempDir dir;
  WriteFile(dir / "c", "old");
  ::chmod((dir / "c").c_str(), 0604);
  const ino_t before = InodeOf(dir / "c");
  ASSERT_TRUE(ReplaceFileContent(dir / "c", "new"));
  EXPECT_EQ(ReadFile(dir / "c"), "new");
  EXPECT_EQ(ModeOf(dir / "c"), 0604);
  EXPECT_NE(InodeOf(dir / "c"), before);  // replaced whole, never rewritten in place
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(FileReplacement, CreatesAMissingFileWith0644UnderTheUmask) {
  TempDir dir;
  const mode_t saved = ::umask(027);
  ASSERT_TRUE(ReplaceFileContent(dir / "c", "new"));
  ::umask(saved);
  EXPECT_EQ(ModeOf(dir / "c"), 0640);
}

// Files may grow to `bytes` while it lives, and writing past that fails
// (EFBIG) rather than ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{.rlim_cur = bytes, .rlim_max = old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    (void)std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

// A write that fails part of the way leaves the old content in place and no
// half-written file beside it.
TEST(FileReplacement, FailedWriteLeavesTheOldContent) {
  TempDir dir;
  WriteFile(dir / "c", "old\r\n");
  Status replaced;
  {
    const FileSizeLimit limit(4);
    replaced = ReplaceFileContent(dir / "c", "new content\n");
  }
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Text().rfind("write " + dir / "c: ", 0), 0u) << replaced.error().Text();
  EXPECT_EQ(ReadFile(dir / "c"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(FileReplacement, FailureLeavesNothingBehind) {
  TempDir dir;
  ::mkdir((dir / "c").c_str(), 0700);  // rename cannot put a file over a directory
  EXPECT_FALSE(ReplaceFileContent(dir / "c", "new"));
  EXPECT_EQ(ModeOf(dir / "c"), 0700);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_FALSE(ReplaceFileContent(dir / "missing-dir/c", "new"));
}

}  // namespace
}  // namespace vanectl
