#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/json_file.hpp"

namespace vanectl {

AnyRouteStatus LoadAnyRoute(const DataDirectory& dataDirectory) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(dataDirectory.ConnectivityDirectory().c_str(), constants::kDataDirMode);
  AnyRouteStatus state;
  (void)ReadJsonRecord(dataDirectory.AnyRouteFile(), state);
  return state;
}

Status SaveAnyRoute(const DataDirectory& dataDirectory, AnyRouteStatus state) {
  if (!state.restricted) state.on = false;
  return SaveJsonRecord(dataDirectory.AnyRouteFile(), state);
}

}  // namespace vanectl
