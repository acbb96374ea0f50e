// One SNTP version 4 query, accepted only from a synchronised server. The
// discovery uses it to tell whether the network lets ordinary traffic out;
// the time it carries is not used.
#pragma once

#include <chrono>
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

// Sends one client-mode query over UDP to the host's first IPv4 address and
// waits for its answer. Only an answer from that address is read (the
// socket is connected). It must be a server-mode reply with a leap
// indicator other than "unsynchronised", a stratum of 1 to 15, our transmit
// time as its origin and a non-zero transmit time.
class SntpProbe final : public TimeProbe {
 public:
  explicit SntpProbe(TimeProbeSettings settings = {}) : settings_(std::move(settings)) {}
  Status Query() override;

 private:
  TimeProbeSettings settings_;
};

}  // namespace vanectl
