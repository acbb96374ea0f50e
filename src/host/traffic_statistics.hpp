// The byte counters in OpenVPN's status file. A line holding the sent label
// ("TUN/TAP read bytes": what OpenVPN reads from the tunnel device leaves
// through the tunnel) or the received label ("TUN/TAP write bytes") anywhere
// carries its count in the second comma-separated field; a later line
// replaces an earlier count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace vanectl {

struct TrafficCounts {
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

// Applies one line (without its line end) to `counts`. A labelled line whose
// count is not a decimal of 0 to 2^63-1 (a "+" may lead, a "-" may not) is an
// error, and so is a labelled line without any ",": it has no count field,
// just as a line with an empty field has no count, and OpenVPN never writes
// one, so such a line is most likely a status file caught in the middle of
// its rewrite.
Status ApplyStatusLine(std::string_view line, TrafficCounts& counts);

// Reads every line of the open status file (64 KiB per line with its "\n").
// Any failure drops whatever counts were read before it.
Result<TrafficCounts> ReadStatusFileCounts(int fd, const std::string& what);

// The counts in the answer of the management interface's "status" command,
// the status file's text as OpenVPN would write it this moment; the
// notifications (">...") that may come among its lines are passed over.
Result<TrafficCounts> ReadStatusAnswerCounts(std::span<const std::string> lines);

}  // namespace vanectl
