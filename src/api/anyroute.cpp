#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/json_file.hpp"

namespace vanectl {

AnyRoute::AnyRoute(const DataDirectory& dataDirectory) : file_(dataDirectory.AnyRouteFile()) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(dataDirectory.ConnectivityDirectory().c_str(), constants::kDataDirMode);
  (void)ReadJSONFromFile(file_, state_);
}

void AnyRoute::SaveForNextRun() {
  if (!state_.restricted) state_.on = false;
  (void)SaveJSONToFile(file_, state_);
}

}  // namespace vanectl
