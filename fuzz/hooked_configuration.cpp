// An OpenVPN configuration as the hook block rewrites it, with each block
// vanectl adds: update-resolv-conf's DNS lines, update-systemd-resolved's,
// one line longer, the IPv6 lines alone, and DNS and IPv6 lines together.
// Property: every original line survives, in order, and the hook block
// appears once: at its place after the line that follows the first
// "auth-user-pass" line, when the text has a line there, else after the last
// line; where that place would split an inline block (or <connection>
// block) of a text the guard reads, after that block's closing line. Then
// every line added is a directive of its own in the prepared file, as the
// guard's reader (which reads as OpenVPN does, as the guarded_configuration
// harness holds) reads it, and the file reads as the text's directives with
// the block's among them. The rewrite fails only for a line over the line
// limit. (That a failed write leaves the file as it was is the atomic
// replacement's, tested beside it.)
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/constants.hpp"
#include "support/harness.hpp"
#include "vpn/hook_block.hpp"
#include "vpn/ipv6_routes.hpp"
#include "vpn/openvpn_reader.hpp"

namespace vanectl::fuzzing {
namespace {

using Lines = std::vector<std::string>;
using Directives = std::vector<ConfigurationDirective>;

constexpr const char* kName = "client.ovpn";

// The lines of a rewritten text exactly as written: each ended by "\n".
Lines WrittenLines(std::string_view content) {
  Lines lines;
  for (std::size_t end; (end = content.find('\n')) != std::string_view::npos; content.remove_prefix(end + 1)) {
    lines.emplace_back(content.substr(0, end));
  }
  Require(content.empty(), "every rewritten line ends with a newline");
  return lines;
}

// The blocks vanectl adds, as text.
const std::array<std::string, 4>& Blocks() {
  static const std::array<std::string, 4> blocks = [] {
    const DnsHook resolvConf{.script = std::string(constants::kUpdateResolvConfScript)};
    const DnsHook resolved{.script = std::string(constants::kUpdateSystemdResolvedScript), .routesEveryName = true};
    const std::vector<std::string> ipv6 = TunnelIpv6Lines();
    return std::array<std::string, 4>{HookBlock(resolvConf, {}), HookBlock(resolved, {}), HookBlock(std::nullopt, ipv6),
                                      HookBlock(resolvConf, ipv6)};
  }();
  return blocks;
}

// The block's lines, as the hook puts them between two lines of a text.
Lines BlockLines(const std::string& block) {
  const auto hooked = AddHookBlock(ReadConfiguration("auth-user-pass\nbefore\nafter\n", kName), block);
  Require(hooked.has_value(), "the hooks go into a plain text");
  Lines lines = WrittenLines(hooked->text);
  Require(lines.size() > 3 && lines[1] == "before" && lines.back() == "after", "the block goes between two lines");
  return {lines.begin() + 2, lines.end() - 1};
}

// The lines that each element (directive or block) of a text takes, as the
// guard reads it; nullopt where it cannot.
std::optional<std::vector<LineSpan>> Layout(std::string_view text) {
  ConfigurationReading reading = ReadConfiguration(text, kName);
  if (!reading.read) return std::nullopt;
  return std::move(reading.layout);
}

// Where the block belongs among the original lines: before the line after
// the one that follows the first "auth-user-pass" line, else at the end;
// never between two lines of one element of the text.
std::size_t BlockIndex(const Lines& original, const std::optional<std::vector<LineSpan>>& layout) {
  const auto match = std::ranges::find_if(
      original, [](const std::string& line) { return line.find("auth-user-pass") != std::string::npos; });
  if (match == original.end()) return original.size();
  std::size_t index = std::min(static_cast<std::size_t>(match - original.begin()) + 2, original.size());
  for (const LineSpan& span : layout.value_or(std::vector<LineSpan>())) {
    if (span.first <= index && index < span.last) index = span.last;
  }
  return index;
}

// The original lines with the block at `index`.
Lines Expected(const Lines& original, const Lines& block, std::size_t index) {
  Lines expected = original;
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(index), block.begin(), block.end());
  return expected;
}

// Whether each line of the block but the empty one, the block put after
// `index` lines, is an element of one line of the hooked text: a directive
// of its own.
bool BlockLinesAreDirectives(const std::vector<LineSpan>& hooked, const Lines& block, std::size_t index) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    const LineSpan own{.first = index + i + 1, .last = index + i + 1};
    if (!block[i].empty() && std::ranges::find(hooked, own) == hooked.end()) return false;
  }
  return true;
}

// The directives of a text as the guard reads them; nullopt where it cannot.
std::optional<Directives> Read(std::string_view text) {
  Directives read;
  const Status status = ReadConfigurationDirectives(text, kName, [&](const ConfigurationDirective& directive) {
    read.push_back(directive);
    return Status{};
  });
  if (!status) return std::nullopt;
  return read;
}

// The block's directives, as the guard reads them alone.
Directives BlockDirectives(const Lines& block) {
  std::string text;
  for (const std::string& line : block) text += line + "\n";
  const std::optional<Directives> read = Read(text);
  Require(read.has_value(), "the guard reads the block");
  return *read;
}

// Whether `hooked` is `original` with `block` inserted whole somewhere.
bool HoldsAmong(const Directives& hooked, const Directives& original, const Directives& block) {
  if (hooked.size() != original.size() + block.size()) return false;
  for (std::size_t at = 0; at <= original.size(); ++at) {
    Directives expected = original;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    if (expected == hooked) return true;
  }
  return false;
}

// Whether a line, with its line end ("\r" included), is longer than the
// limit; a last line without one as though it had it.
bool HoldsOverlongLine(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    if (end + 1 > constants::kLineLimit) return true;
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return false;
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  static const std::array<Lines, 4> blocks{BlockLines(Blocks()[0]), BlockLines(Blocks()[1]), BlockLines(Blocks()[2]),
                                           BlockLines(Blocks()[3])};
  const Lines original = TextLines(bytes);
  const ConfigurationReading reading = ReadConfiguration(bytes, kName);
  const std::optional<Directives> read = Read(bytes);
  const std::optional<std::vector<LineSpan>> layout = Layout(bytes);
  for (std::size_t i = 0; i < Blocks().size(); ++i) {
    const auto hooked = AddHookBlock(reading, Blocks()[i]);
    Require(hooked.has_value() == !HoldsOverlongLine(bytes), "the rewrite fails exactly for a line over the limit");
    if (!hooked) return 0;
    const std::size_t index = BlockIndex(original, layout);
    Require(hooked->blockStart == index, "the block is said to be where it belongs");
    Require(WrittenLines(hooked->text) == Expected(original, blocks[i], index),
            "the original lines survive in order, with the block once where it belongs");
    if (!read) continue;
    const std::optional<std::vector<LineSpan>> hookedLayout = Layout(hooked->text);
    Require(hookedLayout.has_value() && BlockLinesAreDirectives(*hookedLayout, blocks[i], index),
            "every line added is a directive of its own in the prepared file");
    Require(CheckHookBlockIsRead(*hooked, Blocks()[i], kName).has_value(), "the read-back finds the block's lines");
    const std::optional<Directives> hookedRead = Read(hooked->text);
    Require(hookedRead.has_value() && HoldsAmong(*hookedRead, *read, BlockDirectives(blocks[i])),
            "the prepared file reads as the text's directives with the block's among them");
  }
  return 0;
}
