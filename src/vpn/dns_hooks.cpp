#include "vpn/dns_hooks.hpp"

#include <fcntl.h>

#include "common/file_io.hpp"
#include "common/line_reader.hpp"
#include "host/text_file.hpp"

namespace vanectl {

DnsHooks::DnsHooks(std::string script, std::string fallbackScript)
    : script_(std::move(script)), fallbackScript_(std::move(fallbackScript)) {}

Status DnsHooks::AddTo(const std::string& path) const {
  std::string chosen;
  if (PathMayExist(script_)) {
    chosen = script_;
  } else if (PathMayExist(fallbackScript_)) {
    chosen = fallbackScript_;
  } else {
    return {};
  }
  auto index = HookLineIndex(path);
  if (!index) return std::unexpected(index.error());
  const std::string block = "script-security 2\nup " + chosen + "\ndown " + chosen + "\ndown-pre\n\n";
  return InsertBeforeLine(path, block, *index);
}

Result<std::optional<std::size_t>> HookLineIndex(const std::string& path) {
  auto fd = OpenFile(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  LineReader reader(fd->get(), constants::kLineLimit, path);
  for (std::size_t number = 1;; ++number) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return std::nullopt;
    if ((*line)->find(constants::kCredentialsDirective) != std::string::npos) return number + 1;
  }
}

Status InsertBeforeLine(const std::string& path, const std::string& text, std::optional<std::size_t> index) {
  auto lines = ReadLines(path);
  if (!lines) return std::unexpected(lines.error());
  std::string output;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (index == i) output += text;
    output += (*lines)[i];
    output += '\n';
  }
  return ReplaceFileContent(path, output);
}

}  // namespace vanectl
