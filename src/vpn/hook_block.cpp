#include "vpn/hook_block.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vpn/openvpn_reader.hpp"

namespace vanectl {

namespace {

// The block goes after this directive where the configuration has it.
constexpr std::string_view kCredentialsDirective = "auth-user-pass";
// Has update-systemd-resolved route every name to the tunnel's link.
constexpr std::string_view kRouteEveryNameOption = "dhcp-option DOMAIN-ROUTE .";

std::string DnsLines(const DnsHook& hook) {
  std::string lines = "script-security 2\nup ";
  lines += hook.script;
  lines += "\ndown ";
  lines += hook.script;
  lines += "\ndown-pre\n";
  if (hook.routesEveryName) {
    lines += kRouteEveryNameOption;
    lines += '\n';
  }
  return lines;
}

// How many of `lines` come before the block: those up to the line that
// follows the first one containing the credentials directive, else all.
std::size_t LinesBeforeBlock(const std::vector<std::string>& lines) {
  const auto match = std::ranges::find_if(
      lines, [](const std::string& line) { return line.find(kCredentialsDirective) != std::string::npos; });
  if (match == lines.end()) return lines.size();
  return std::min(static_cast<std::size_t>(match - lines.begin()) + 2, lines.size());
}

// `before` lines before the block, or more where the block would split an
// inline block: then all of that block's lines, its closing one too, since
// OpenVPN reads every line inside one as the block's content. Where OpenVPN
// cannot read the text whole, no place is better than another: the guard
// refuses such a file before its hooks, and the check after them.
std::size_t OutsideElements(std::size_t before, const ConfigurationReading& reading) {
  if (!reading.read) return before;
  const auto split = std::ranges::find_if(
      reading.layout, [&](const LineSpan& span) { return span.first <= before && before < span.last; });
  return split == reading.layout.end() ? before : split->last;
}

}  // namespace

std::string HookBlock(const std::optional<DnsHook>& dns, std::span<const std::string> ipv6Lines) {
  std::string block = dns ? DnsLines(*dns) : std::string();
  for (const std::string& line : ipv6Lines) {
    block += line;
    block += '\n';
  }
  if (!block.empty()) block += '\n';
  return block;
}

Result<HookedText> AddHookBlock(const ConfigurationReading& reading, std::string_view block) {
  const LinesRead& text = reading.lines;
  if (!text.whole) return std::unexpected(text.whole.error());
  const std::vector<std::string>& lines = text.lines;
  const std::size_t blockStart = OutsideElements(LinesBeforeBlock(lines), reading);
  HookedText hooked{.text = {}, .blockStart = blockStart};
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index == blockStart) hooked.text += block;
    hooked.text += lines[index];
    hooked.text += '\n';
  }
  if (blockStart == lines.size()) hooked.text += block;
  return hooked;
}

Status CheckHookBlockIsRead(const HookedText& hooked, std::string_view block, const std::string& path) {
  const ConfigurationReading read = ReadConfiguration(hooked.text, path);
  if (!read.read) return read.read;
  const std::vector<LineSpan>& layout = read.layout;
  std::size_t number = hooked.blockStart;
  for (std::size_t end; (end = block.find('\n')) != std::string_view::npos; block.remove_prefix(end + 1)) {
    const std::string_view line = block.substr(0, end);
    ++number;
    if (line.empty() || std::ranges::find(layout, LineSpan{.first = number, .last = number}) != layout.end()) {
      continue;
    }
    return RefuseConfiguration(path, "its line " + std::to_string(number) + ", \"" + std::string(line) +
                                         "\", added for the DNS hooks or IPv6, would not be read as a directive");
  }
  return {};
}

}  // namespace vanectl
