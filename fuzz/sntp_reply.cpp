// A datagram that answers the time probe.
// Property: only a reply that passes every check counts as an answer: long
// enough, from a server, synchronised (leap indicator and stratum), echoing
// our transmit time and carrying one of its own.
#include <cstdint>
#include <span>

#include "api/sntp_probe.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

std::uint64_t BigEndian64(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes.first(sizeof value)) value = value << 8U | byte;
  return value;
}

// The NTP header as RFC 5905 lays it out.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kOriginTimestamp = 24;
constexpr std::size_t kTransmitTimestamp = 40;
constexpr unsigned kServerMode = 4;
constexpr unsigned kAlarm = 3;  // leap indicator: clock not synchronised
constexpr unsigned kLowestStratum = 15;

bool PassesEveryCheck(std::span<const std::uint8_t> reply, std::uint64_t transmitted) {
  if (reply.size() < kHeaderSize) return false;
  const unsigned leapIndicator = reply[0] >> 6U;
  const unsigned mode = reply[0] & 0x7U;
  const unsigned stratum = reply[1];
  return mode == kServerMode && leapIndicator != kAlarm && stratum >= 1 && stratum <= kLowestStratum &&
         BigEndian64(reply.subspan(kOriginTimestamp)) == transmitted &&
         BigEndian64(reply.subspan(kTransmitTimestamp)) != 0;
}

}  // namespace
}  // namespace vanectl::fuzzing

// The first 8 bytes choose the transmit time of the query, the rest is the
// reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  const std::span<const std::uint8_t> input(data, size);
  if (input.size() < sizeof(std::uint64_t)) return 0;
  // The probe always sends an odd fraction, so its transmit time is never 0.
  const std::uint64_t transmitted = BigEndian64(input) | 1U;
  const std::span<const std::uint8_t> reply = input.subspan(sizeof(std::uint64_t));
  const bool answered = ValidateSntpReply(reply, transmitted).has_value();
  Require(answered == PassesEveryCheck(reply, transmitted), "a reply is an answer exactly when it passes every check");
  return 0;
}
