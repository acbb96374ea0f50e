#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/json_file.hpp"

namespace vanectl {

AnyRoute::AnyRoute(const DataDirectory& dataDirectory) : file_(dataDirectory.AnyRouteFile()) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(dataDirectory.ConnectivityDirectory().c_str(), constants::kDataDirMode);
  (void)ReadJsonRecord(file_, state_);
}

void AnyRoute::UseDiscoveredAddress(const std::string& baseUrl) {
  state_.domain = baseUrl;
  state_.on = true;
}

void AnyRoute::DropDiscoveredAddress() { state_ = {}; }

void AnyRoute::RecordRestrictedNetwork(const std::string& countryCode) {
  state_.restricted = true;
  state_.countryCode = countryCode;
}

void AnyRoute::SaveForNextRun() {
  if (!state_.restricted) state_.on = false;
  (void)SaveJsonRecord(file_, state_);
}

}  // namespace vanectl
