#include "common/decimal.hpp"

#include <charconv>
#include <system_error>

namespace vanectl {

Result<std::int64_t> ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a "-" but not a "+"; "+-1" must stay invalid.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) digits = {};
  }
  const auto quoted = "\"" + std::string(text) + "\"";
  if (digits.empty()) return Fail(quoted + ": not a decimal integer");
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value);
  if (ec == std::errc::result_out_of_range) return Fail(quoted + ": out of the 64-bit range");
  if (ec != std::errc() || stop != end) return Fail(quoted + ": not a decimal integer");
  return value;
}

}  // namespace vanectl
