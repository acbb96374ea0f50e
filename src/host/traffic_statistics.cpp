#include "host/traffic_statistics.hpp"

#include <string_view>
#include <utility>

#include "common/constants.hpp"
#include "common/decimal.hpp"
#include "common/line_reader.hpp"

namespace vanectl {

namespace c = constants;

namespace {

// The status file's lines of the bytes sent into and received from the tunnel.
constexpr std::string_view kStatusSentLabel = "TUN/TAP read bytes";
constexpr std::string_view kStatusReceivedLabel = "TUN/TAP write bytes";

// The text after the first "," up to the next "," or the end of the line.
Result<std::uint64_t> CountField(std::string_view line, std::string_view label) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return Fail(std::string(label) + ": no count after a \",\"");
  std::string_view field = line.substr(first + 1);
  field = field.substr(0, field.find(','));
  // OpenVPN writes its counters unsigned: a sign of "-", even on zero, marks a
  // file that is not OpenVPN's, and a negative value would wrap round to a
  // huge count.
  if (field.starts_with('-')) return Fail(std::string("\"").append(field).append("\": a count is never negative"));
  auto value = ParseDecimal(field);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

Status ApplyStatusLine(std::string_view line, TrafficCounts& counts) {
  const std::pair<std::string_view, std::uint64_t*> labelled[] = {{kStatusSentLabel, &counts.sent},
                                                                  {kStatusReceivedLabel, &counts.received}};
  for (const auto& [label, count] : labelled) {
    if (line.find(label) == std::string_view::npos) continue;
    auto value = CountField(line, label);
    if (!value) return std::unexpected(value.error());
    *count = *value;
  }
  return {};
}

Result<TrafficCounts> ReadStatusFileCounts(int fd, const std::string& what) {
  LineReader reader(fd, c::kLineLimit, what);
  TrafficCounts counts;
  auto read = ForEachLine(reader, [&](std::string_view line) -> Result<LineFlow> {
    if (auto applied = ApplyStatusLine(line, counts); !applied) return std::unexpected(applied.error());
    return LineFlow::Continue;
  });
  if (!read) return std::unexpected(read.error());
  return counts;
}

Result<TrafficCounts> ReadStatusAnswerCounts(std::span<const std::string> lines) {
  TrafficCounts counts;
  for (const std::string& line : lines) {
    if (line.starts_with('>')) continue;
    if (auto applied = ApplyStatusLine(line, counts); !applied) return std::unexpected(applied.error());
  }
  return counts;
}

}  // namespace vanectl
