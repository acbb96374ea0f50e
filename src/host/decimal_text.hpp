// Decimal numbers in the text files written by OpenVPN and by ourselves.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

// The whole text as a signed 64-bit decimal: one optional "+" or "-", then
// digits only (no blanks). Anything else, the empty text included, is an error.
Result<std::int64_t> ParseDecimalInt64(std::string_view text);

}  // namespace vanectl
