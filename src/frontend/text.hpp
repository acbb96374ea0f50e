// Small text helpers of the dialogue.
#pragma once

#include <optional>
#include <string_view>

namespace vanectl {

// Without white space at either end.
std::string_view TrimSpace(std::string_view text);

// A whole line as a decimal integer: an optional sign and digits, nothing
// else; nullopt otherwise, also when it overflows.
std::optional<long long> ParseDecimal(std::string_view text);

}  // namespace vanectl
