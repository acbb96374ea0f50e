#include "support/harness.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.hpp"

namespace vanectl::fuzzing {

namespace {

std::string MakeRunDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vanectl-fuzz-XXXXXX").string();
  Require(::mkdtemp(pattern.data()) != nullptr, "a private directory can be made");
  return pattern;
}

void RemoveRunDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(RunDirectory(), ignored);
}

}  // namespace

void Require(bool holds, std::string_view property) {
  if (holds) return;
  (void)std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

const std::string& RunDirectory() {
  // Never destroyed: the removal at exit still reads it.
  static const std::string* const directory = [] {
    const auto* made = new std::string(MakeRunDirectory());
    (void)std::atexit(RemoveRunDirectory);
    return made;
  }();
  return *directory;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // A new file each time: ext4 flushes a file truncated and written again
  // to disk when it is closed, which would cost more than the rest of a run.
  ::unlink(path.c_str());
  auto fd = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  Require(fd.has_value() && WriteAll(fd->get(), bytes, path).has_value(), "the input file can be written");
}

UniqueFd MemoryFile(std::string_view bytes) {
  UniqueFd fd(::memfd_create("fuzz-input", MFD_CLOEXEC));
  Require(fd.valid() && WriteAll(fd.get(), bytes, "memory file").has_value() && ::lseek(fd.get(), 0, SEEK_SET) == 0,
          "the memory file can be written");
  return fd;
}

std::vector<std::string> TextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace vanectl::fuzzing
