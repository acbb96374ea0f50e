#include "common/json_file.hpp"

#include "common/constants.hpp"

namespace vanectl {

Status WriteJsonText(const std::string& path, const std::string& text) {
  auto fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, constants::kCreationDefaultMode);
  if (!fd) return std::unexpected(fd.error());
  return WriteAll(fd->get(), text, path);
}

}  // namespace vanectl
