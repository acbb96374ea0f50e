// The one reader of decimal numbers: pid files, OpenVPN's counters and the
// answers typed at prompts.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

// The whole text as a signed 64-bit decimal: one optional "+" or "-", then
// digits only (no blanks). Anything else, the empty text included, is an error.
Result<std::int64_t> ParseDecimal(std::string_view text);

}  // namespace vanectl
