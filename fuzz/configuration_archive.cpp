// A configuration archive from the service: arbitrary ZIP bytes unpacked
// into a directory.
// Property: nothing is created outside the target directory, nothing but
// plain files and directories is created in it (no symbolic link), no mode
// carries a set-user-id, set-group-id or sticky bit, every path the
// extraction lists lies inside the target, and no more entries are listed,
// nor more bytes written, than the unpacking bounds allow.
//
// The target sits 24 directories deep in this run's private directory, and
// the whole private directory is checked after each archive, so that an
// entry escaping by up to 24 ".." lands where the check sees it rather than
// somewhere in the machine's file system.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/constants.hpp"
#include "host/archive_extractor.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

namespace fs = std::filesystem;

constexpr int kTargetDepth = 24;

const fs::path& Target() {
  static const fs::path target = [] {
    fs::path path = RunDirectory();
    for (int level = 0; level < kTargetDepth; ++level) path /= "d";
    path /= "configs";
    fs::create_directories(path);
    return path;
  }();
  return target;
}

bool IsInside(const fs::path& path, const fs::path& directory) {
  const std::string text = path.string();
  return text.starts_with(directory.string() + "/");
}

// Its size, for a file.
std::uint64_t CheckCreatedEntry(const fs::path& path) {
  struct stat st{};
  Require(::lstat(path.c_str(), &st) == 0, "a listed entry can be examined");
  Require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "only plain files and directories are created");
  Require((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, "no set-user-id, set-group-id or sticky bit");
  return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Everything in the private directory is a directory on the way to the
// target, or something inside the target that passes the checks.
void CheckPrivateDirectory() {
  const fs::path& target = Target();
  std::uint64_t written = 0;
  for (fs::recursive_directory_iterator it(RunDirectory()), end; it != end; ++it) {
    const fs::path& entry = it->path();
    if (IsInside(entry, target)) {
      written += CheckCreatedEntry(entry);
      Require(written <= constants::kMaxUnpackedBytes, "no more bytes are written than the bounds allow");
      continue;
    }
    const bool onTheWay = IsInside(target, entry) && it->is_directory() && !it->is_symlink();
    Require(entry == target || onTheWay, "nothing is created outside the target");
  }
}

void EmptyTarget() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Target())) fs::remove_all(entry.path(), ignored);
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const ExtractionResult result = ArchiveExtractor(Target()).Extract(AsText(data, size), "archive.zip");
  for (const std::string& path : result.paths) {
    Require(IsInside(path, Target()), "every listed path lies inside the target");
  }
  Require(result.paths.size() <= constants::kMaxArchiveEntries, "no more entries are listed than the bounds allow");
  CheckPrivateDirectory();
  EmptyTarget();
  return 0;
}
