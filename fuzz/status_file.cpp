// OpenVPN's status file, as vanectl reads the traffic counts from it.
// Property: a count read is never negative and never wraps: it is the
// decimal text that the last line holding its label carries, and a file
// whose labelled lines all carry such a count is read without error.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/constants.hpp"
#include "host/traffic_statistics.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

// The count a labelled line carries in its second comma-separated field:
// digits after an optional "+", at most the largest signed 64-bit value
// (OpenVPN's counters are signed). nullopt for anything else.
std::optional<std::uint64_t> CarriedCount(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view field = line.substr(comma + 1);
  field = field.substr(0, field.find(','));
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return value;
}

struct Expected {
  bool wellFormed = true;
  TrafficCounts counts;
};

Expected ExpectedCounts(std::string_view bytes) {
  Expected expected;
  for (const std::string& line : TextLines(bytes)) {
    for (auto [label, count] : {std::pair{"TUN/TAP read bytes", &expected.counts.sent},
                                std::pair{"TUN/TAP write bytes", &expected.counts.received}}) {
      if (line.find(label) == std::string::npos) continue;
      const auto carried = CarriedCount(line);
      if (!carried) expected.wellFormed = false;
      *count = carried.value_or(0);
    }
  }
  return expected;
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::string_view bytes = AsText(data, size);
  const UniqueFd file = MemoryFile(bytes);
  const auto counts = ReadStatusFileCounts(file.get(), "status file");
  const Expected expected = ExpectedCounts(bytes);
  // Longer files may hold a line over the reader's limit, an error of its own.
  if (bytes.size() < constants::kLineLimit) {
    Require(counts.has_value() == expected.wellFormed, "a status file is read exactly when every count is sound");
  }
  if (counts) {
    Require(counts->sent == expected.counts.sent, "the sent count is the one its last line carries");
    Require(counts->received == expected.counts.received, "the received count is the one its last line carries");
  }
  return 0;
}
