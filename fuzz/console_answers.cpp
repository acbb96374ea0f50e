// Answers typed at the prompts: location numbers (ReadInt), lines (the
// e-mail address, the one-time code, the consent word) and the connection
// type (a line read as a decimal number), asked in any order.
// Property: the answer read is the one the input holds, or a refusal; no
// prompt takes more of the input than its answer, so the next prompt reads
// the next answer.
#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "common/decimal.hpp"
#include "host/console.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

enum class Prompt : std::uint8_t { Number, Line, ConnectionType };

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with an optional sign, nothing else, in the 64-bit range.
std::optional<long long> WholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, IsDigit)) return std::nullopt;
  std::string normal(text.starts_with('-') ? "-" : "");
  normal += digits;
  long long value = 0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// What each prompt should read from the input, by the rules the console
// states; `rest_` is what is left for the next prompt.
class Expectation {
 public:
  explicit Expectation(std::string_view input) : rest_(input) {}

  std::optional<std::string> Line() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t end = rest_.find('\n');
    std::string line(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return line;
  }

  // Blanks, then a sign and the digits, and the character after them.
  std::expected<long long, IntReadFailure> Number() {
    while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
    std::string taken;
    if (!Take(taken)) return std::unexpected(IntReadFailure::EndOfInput);
    if ((taken[0] == '+' || taken[0] == '-') && !Take(taken)) return std::unexpected(IntReadFailure::EndOfInput);
    if (!IsDigit(taken.back())) return std::unexpected(IntReadFailure::Invalid);
    bool more = true;
    while (more && Take(taken)) more = IsDigit(taken.back());
    if (!more) taken.pop_back();  // consumed, but no part of the number
    const auto value = WholeNumber(taken);
    if (!value) return std::unexpected(IntReadFailure::Invalid);
    return *value;
  }

 private:
  bool Take(std::string& taken) {
    if (rest_.empty()) return false;
    taken += rest_.front();
    rest_.remove_prefix(1);
    return true;
  }

  std::string_view rest_;
};

}  // namespace
}  // namespace vanectl::fuzzing

// The first byte orders four prompts (two bits each), the rest is what the
// user types.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  if (size == 0) return 0;
  static const UniqueFd output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const std::string_view typed = AsText(data + 1, size - 1);
  const UniqueFd input = MemoryFile(typed);
  Console console(input.get(), output.get(), "true");
  Expectation expected(typed);
  for (int shift = 0; shift < 8; shift += 2) {
    switch (static_cast<Prompt>((data[0] >> shift) & 3U)) {
      case Prompt::Line: Require(console.ReadLine() == expected.Line(), "a line read is the line typed"); break;
      case Prompt::ConnectionType: {
        const auto line = expected.Line();
        const auto number = ParseDecimal(console.ReadLine().value_or(""));
        const auto held = WholeNumber(line.value_or(""));
        Require(number.has_value() == held.has_value() && (!number || *number == *held),
                "a connection type read is the number its line holds, or none");
        break;
      }
      default: Require(console.ReadInt() == expected.Number(), "a number read is the one typed, or a refusal"); break;
    }
  }
  Require(console.ReadLine() == expected.Line(), "the next prompt reads on where the last answer ended");
  return 0;
}
