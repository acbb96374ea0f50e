// The restricted-network fallback state of one run: loaded from its status
// file when built, changed in place by its holders, saved once at the end.
#pragma once

#include <string>
#include <tuple>

#include "common/json_codec.hpp"
#include "host/data_directory.hpp"

namespace vanectl {

struct AnyRouteStatus {
  bool on = false;          // a discovered API base URL is in use
  bool restricted = false;  // the service reported the network as restricted
  std::string domain;       // the last discovered API base URL
  std::string countryCode;  // the country of the last restricted report
};

template <>
inline constexpr auto kJsonFields<AnyRouteStatus> = std::tuple{
    JsonField{"on", &AnyRouteStatus::on, kOmittedWhenEmpty},
    JsonField{"restricted", &AnyRouteStatus::restricted, kOmittedWhenEmpty},
    JsonField{"domain", &AnyRouteStatus::domain, kOmittedWhenEmpty},
    JsonField{"countryCode", &AnyRouteStatus::countryCode, kOmittedWhenEmpty},
};

class AnyRoute {
 public:
  // Creates the connectivity directory and loads the status file; a missing
  // or unreadable file gives the empty record.
  explicit AnyRoute(const DataDirectory& dataDirectory);

  AnyRoute(const AnyRoute&) = delete;
  AnyRoute& operator=(const AnyRoute&) = delete;

  AnyRouteStatus& State() { return state_; }
  const AnyRouteStatus& State() const { return state_; }

  // At the end of every run: clears `on` unless the network is restricted,
  // then saves the record. Failures are ignored.
  void SaveForNextRun();

 private:
  std::string file_;
  AnyRouteStatus state_;
};

}  // namespace vanectl
