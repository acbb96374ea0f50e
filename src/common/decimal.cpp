#include "common/decimal.hpp"

#include <charconv>
#include <system_error>

namespace vanectl {

namespace {

// Appended piece by piece: g++ 12 warns, wrongly, of overlapping copies in
// `"\"" + std::string(text) + ...` at -O2.
std::unexpected<Error> Refused(std::string_view text, std::string_view why) {
  std::string message;
  message.reserve(text.size() + why.size() + 2);
  message += '"';
  message += text;
  message += '"';
  message += why;
  return Fail(std::move(message));
}

}  // namespace

Result<std::int64_t> ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a "-" but not a "+"; "+-1" must stay invalid.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) digits = {};
  }
  if (digits.empty()) return Refused(text, ": not a decimal integer");
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value);
  if (ec == std::errc::result_out_of_range) return Refused(text, ": out of the 64-bit range");
  if (ec != std::errc() || stop != end) return Refused(text, ": not a decimal integer");
  return value;
}

}  // namespace vanectl
