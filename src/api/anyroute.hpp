// The restricted-network fallback state of one run: loaded from its status
// file when built, saved once at the end. Everyone reads it; only the
// events named below change it, each from one place.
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

  const AnyRouteStatus& State() const { return state_; }

  // The HTTP client, once discovery has found an alternate base URL: the
  // run's requests go there from now on.
  void UseDiscoveredAddress(const std::string& baseUrl);
  // The HTTP client, when the stored address fails the service CA's check:
  // it was never the service's, and what was learnt through it goes too.
  void DropDiscoveredAddress();
  // The account API, when the service reports the network as restricted:
  // the next runs start on the discovered address, with this country's
  // locations.
  void RecordRestrictedNetwork(const std::string& countryCode);

  // The run, once at its end: clears `on` unless the network is restricted,
  // then saves the record. Failures are ignored.
  void SaveForNextRun();

 private:
  std::string file_;
  AnyRouteStatus state_;
};

}  // namespace vanectl
