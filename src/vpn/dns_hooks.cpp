#include "vpn/dns_hooks.hpp"

#include <cstddef>

#include "common/file_io.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

namespace {

std::string HookBlock(std::string_view script) {
  std::string block = "script-security 2\nup ";
  block += script;
  block += "\ndown ";
  block += script;
  block += "\ndown-pre\n\n";
  return block;
}

}  // namespace

DnsHooks::DnsHooks(std::string script, std::string fallbackScript)
    : script_(std::move(script)), fallbackScript_(std::move(fallbackScript)) {}

std::optional<std::string> DnsHooks::ChooseScript() const {
  if (PathMayExist(script_)) return script_;
  if (PathMayExist(fallbackScript_)) return fallbackScript_;
  return std::nullopt;
}

Result<std::string> AddHookBlock(std::string_view text, std::string_view script, const std::string& path) {
  const std::string block = HookBlock(script);
  std::string hooked;
  hooked.reserve(text.size() + 1 + block.size());  // line ends only ever shrink to "\n", a last one may be added
  std::size_t index = 0;
  std::optional<std::size_t> hookLine;  // the index of the line the block goes before
  LineReader lines = LineReader::ForText(text, constants::kLineLimit, path);
  auto read = ForEachLine(lines, [&](std::string_view line) -> Result<LineFlow> {
    if (index == hookLine) hooked += block;
    if (!hookLine && line.find(constants::kCredentialsDirective) != std::string_view::npos) hookLine = index + 2;
    ++index;
    hooked += line;
    hooked += '\n';
    return LineFlow::Continue;
  });
  if (!read) return std::unexpected(read.error());
  return hooked;
}

}  // namespace vanectl
