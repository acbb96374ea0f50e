// An OpenVPN configuration as the DNS hooks rewrite it.
// Property: every original line survives, in order, and the hook block
// appears at most once: at its place after the line that follows the first
// "auth-user-pass" line, when the text has a line there, else nowhere. The
// rewrite fails only for a line over the line limit. (That a failed write
// leaves the file as it was is the atomic replacement's, tested beside it.)
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.hpp"
#include "support/harness.hpp"
#include "vpn/dns_hooks.hpp"

namespace vanectl::fuzzing {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kScript = constants::kUpdateResolvConfScript;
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

// The block's lines, as the hooks put them between two lines of a text.
const Lines& Block() {
  static const Lines block = [] {
    const auto hooked = AddHookBlock("auth-user-pass\nbefore\nafter\n", kScript, kName);
    Require(hooked.has_value(), "the hooks go into a plain text");
    Lines lines = WrittenLines(*hooked);
    Require(lines.size() > 3 && lines[1] == "before" && lines.back() == "after", "the block goes between two lines");
    return Lines(lines.begin() + 2, lines.end() - 1);
  }();
  return block;
}

// The original lines with the block where it belongs.
Lines Expected(const Lines& original) {
  const auto match = std::ranges::find_if(
      original, [](const std::string& line) { return line.find("auth-user-pass") != std::string::npos; });
  Lines expected = original;
  const auto at = static_cast<std::size_t>(match - original.begin()) + 2;
  if (match != original.end() && at < original.size()) {
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), Block().begin(), Block().end());
  }
  return expected;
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
  const auto hooked = AddHookBlock(bytes, kScript, kName);
  Require(hooked.has_value() == !HoldsOverlongLine(bytes), "the rewrite fails exactly for a line over the limit");
  if (!hooked) return 0;
  Require(WrittenLines(*hooked) == Expected(TextLines(bytes)),
          "the original lines survive in order, with the block at most once where it belongs");
  return 0;
}
