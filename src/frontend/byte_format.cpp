#include "frontend/byte_format.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace vanectl {

std::string FormatBytes(std::uint64_t count) {
  if (count < 10) return std::to_string(count) + " B";
  static constexpr std::array<const char*, 7> kUnits = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  const double n = static_cast<double>(count);
  const auto exponent = static_cast<std::size_t>(std::floor(std::log(n) / std::log(1000.0)));
  const double value = std::floor((n / std::pow(1000.0, static_cast<double>(exponent)) * 10) + 0.5) / 10;
  // "%.0f" rounds exact halves to the even neighbour, as the display expects.
  char text[64];
  (void)std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[exponent]);
  return text;
}

}  // namespace vanectl
