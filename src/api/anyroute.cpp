#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/os.hpp"

namespace vanectl {

namespace c = constants;

void DecodeJson(const Json& value, AnyRouteStatus& status) {
  JsonFields fields(value);
  fields.Read("on", status.on);
  fields.Read("restricted", status.restricted);
  fields.Read("domain", status.domain);
  fields.Read("countryCode", status.countryCode);
}

Json EncodeJson(const AnyRouteStatus& status) {
  return JsonObjectBuilder()
      .Put("on", status.on, true)
      .Put("restricted", status.restricted, true)
      .Put("domain", status.domain, true)
      .Put("countryCode", status.countryCode, true)
      .Build();
}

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
