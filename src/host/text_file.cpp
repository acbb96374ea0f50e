#include "host/text_file.hpp"

#include <fcntl.h>

#include "common/constants.hpp"
#include "common/file_io.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

Result<std::vector<std::string>> ReadLines(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), constants::kLineLimit, path);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return lines;
    lines.push_back(std::move(**line));
  }
}

Status ReplaceFileContent(const std::string& path, std::string_view content) {
  return ReplaceFile(path, content, constants::kRewrittenConfigMode, ReplacedMode::KeepExisting);
}

}  // namespace vanectl
