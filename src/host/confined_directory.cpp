#include "host/confined_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/paths.hpp"

namespace vanectl {

namespace {

std::vector<std::string> SplitElements(std::string_view path) {
  std::vector<std::string> elements;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) elements.emplace_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return elements;
}

// Steps from the directory `parent` into its entry `name`, making it when missing.
Result<UniqueFd> EnterDirectory(int parent, const std::string& name, bool followLinks, const std::string& shown) {
  // O_PATH needs no read permission, only search, as a path walk would.
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd = ::openat(parent, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), constants::kExtractedDirMode) != 0 && errno != EEXIST) {
      return std::unexpected(SystemError("mkdir " + shown, errno));
    }
    fd = ::openat(parent, name.c_str(), flags);
  }
  if (fd < 0) return std::unexpected(SystemError("open " + shown, errno));
  return UniqueFd(fd);
}

// Walks `elements` from `start`, making what is missing.
Result<UniqueFd> Walk(UniqueFd start, std::string shown, const std::vector<std::string>& elements, bool followLinks) {
  for (const std::string& element : elements) {
    shown = JoinPath({shown, element});
    auto next = EnterDirectory(start.get(), element, followLinks, shown);
    if (!next) return next;
    start = std::move(*next);
  }
  return start;
}

}  // namespace

ConfinedDirectory::ConfinedDirectory(std::string root) : root_(std::move(root)) {}

Result<UniqueFd> ConfinedDirectory::OpenDirectory(std::string_view relative) const {
  const std::string origin = root_.starts_with('/') ? "/" : ".";
  auto start = OpenFile(origin, O_PATH | O_DIRECTORY);
  if (!start) return start;
  auto root = Walk(std::move(*start), root_.starts_with('/') ? "/" : "", SplitElements(root_), true);
  if (!root) return root;
  return Walk(std::move(*root), root_, SplitElements(relative), false);
}

Status ConfinedDirectory::MakeDirectories(std::string_view relative) const {
  auto directory = OpenDirectory(relative);
  if (!directory) return std::unexpected(directory.error());
  return {};
}

Result<UniqueFd> ConfinedDirectory::CreateFile(std::string_view relative, mode_t mode) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(relative.substr(slash == std::string_view::npos ? 0 : slash + 1));
  auto directory = OpenDirectory(parent);
  if (!directory) return directory;
  const int fd = ::openat(directory->get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(SystemError("open " + JoinPath({root_, relative}), errno));
  return UniqueFd(fd);
}

}  // namespace vanectl
