// Byte counts in SI units, one decimal below 10: "999 B", "1.2 MB", "124 kB".
#pragma once

#include <cstdint>
#include <string>

namespace vanectl {

std::string FormatBytes(std::uint64_t count);

}  // namespace vanectl
