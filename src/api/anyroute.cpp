#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/os.hpp"

namespace vanectl {

namespace c = constants;

AnyRoute::AnyRoute(OS& os)
    : statusFile(JoinPath({os.GetBasePath(), c::kConnectivityDir, c::kAnyRouteStatusFile})), osManager(os) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(JoinPath({os.GetBasePath(), c::kConnectivityDir}).c_str(), c::kDataDirMode);
  (void)osManager.ReadJSONFromFile(statusFile, status);
}

void AnyRoute::Close() {
  if (!status.restricted) status.on = false;
  (void)osManager.SaveJSONToFile(statusFile, status);
}

std::unique_ptr<AnyRoute> NewAnyRoute(OS& os) { return std::make_unique<AnyRoute>(os); }

}  // namespace vanectl
