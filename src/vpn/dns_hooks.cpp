#include "vpn/dns_hooks.hpp"

#include <fcntl.h>

#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "vpn/file_replacement.hpp"

namespace vanectl {

namespace c = constants;

DNSHooks::DNSHooks(std::string script, std::string fallbackScript)
    : script_(std::move(script)), fallbackScript_(std::move(fallbackScript)) {}

Status DNSHooks::appendDNSLeakConfiguration(const std::string& path) const {
  std::string chosen;
  if (PathMayExist(script_)) {
    chosen = script_;
  } else if (PathMayExist(fallbackScript_)) {
    chosen = fallbackScript_;
  } else {
    return {};
  }
  auto position = getLineInFile(path);
  if (!position) return std::unexpected(position.error());
  const std::string block = "script-security 2\nup " + chosen + "\ndown " + chosen + "\ndown-pre\n\n";
  return insertStringToFile(path, block, *position);
}

Result<int> DNSHooks::getLineInFile(const std::string& path) const {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), c::kLineLimit, path);
  for (int counter = 1;; ++counter) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return -1;
    if ((*line)->find(c::kCredentialsDirective) != std::string::npos) return counter + 1;
  }
}

Status DNSHooks::insertStringToFile(const std::string& path, const std::string& text, int position) const {
  auto lines = file2lines(path);
  if (!lines) return std::unexpected(lines.error());
  std::string output;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (position >= 0 && static_cast<std::size_t>(position) == i) output += text;
    output += (*lines)[i];
    output += '\n';
  }
  return ReplaceFileContent(path, output);
}

Result<std::vector<std::string>> DNSHooks::file2lines(const std::string& path) const {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return linesFromReader(fd->get(), path);
}

Result<std::vector<std::string>> DNSHooks::linesFromReader(int fd, const std::string& what) const {
  LineReader reader(fd, c::kLineLimit, what);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return lines;
    lines.push_back(std::move(**line));
  }
}

}  // namespace vanectl
