// One SNTP version 4 query, accepted only from a synchronised server. The
// discovery uses it to tell whether the network lets ordinary traffic out;
// the time it carries is not used.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "api/time_probe.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"

namespace vanectl {

struct TimeProbeSettings {
  std::string host{constants::kProbeHost};
  unsigned short port = constants::kProbePort;
  std::chrono::milliseconds timeout = constants::kProbeTimeout;
};

// One datagram received for the query whose transmit time was
// `transmitted`: no error only for a server-mode reply of at least 48 bytes
// with a leap indicator other than "unsynchronised", a stratum of 1 to 15,
// `transmitted` as its origin and a non-zero transmit time.
Status ValidateSntpReply(std::span<const std::uint8_t> reply, std::uint64_t transmitted);

// Sends one client-mode query over UDP to the host's first IPv4 address and
// waits for its answer, which must pass ValidateSntpReply. Only an answer
// from that address is read (the socket is connected).
class SntpProbe final : public TimeProbe {
 public:
  explicit SntpProbe(TimeProbeSettings settings = {}) : settings_(std::move(settings)) {}
  Status Query() override;

 private:
  TimeProbeSettings settings_;
};

}  // namespace vanectl
