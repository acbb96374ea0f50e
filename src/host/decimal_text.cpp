#include "host/decimal_text.hpp"

#include <charconv>
#include <system_error>

namespace vanectl {

Result<std::int64_t> ParseDecimalInt64(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a "-" but not a "+"; "+-1" must stay invalid.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) digits = {};
  }
  const auto invalid = [&] { return Fail("\"" + std::string(text) + "\": not a decimal integer"); };
  if (digits.empty()) return invalid();
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value);
  if (ec == std::errc::result_out_of_range) return Fail("\"" + std::string(text) + "\": out of the 64-bit range");
  if (ec != std::errc() || stop != end) return invalid();
  return value;
}

}  // namespace vanectl
