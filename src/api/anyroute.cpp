#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/paths.hpp"
#include "host/os.hpp"

namespace vanectl {

namespace c = constants;

void DecodeJson(const Json& value, AnyRouteStatus& status) {
  JsonFields fields(value);
  fields.Read("on", status.On);
  fields.Read("restricted", status.Restricted);
  fields.Read("domain", status.Domain);
  fields.Read("countryCode", status.CountryCode);
}

Json EncodeJson(const AnyRouteStatus& status) {
  return JsonObjectBuilder()
      .Put("on", status.On, true)
      .Put("restricted", status.Restricted, true)
      .Put("domain", status.Domain, true)
      .Put("countryCode", status.CountryCode, true)
      .Build();
}

AnyRoute::AnyRoute(OS& os)
    : statusFile(JoinPath({os.GetBasePath(), c::kConnectivityDir, c::kAnyRouteStatusFile})), osManager(os) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(JoinPath({os.GetBasePath(), c::kConnectivityDir}).c_str(), c::kDataDirMode);
  (void)osManager.ReadJSONFromFile(statusFile, status);
}

void AnyRoute::Close() {
  if (!status.Restricted) status.On = false;
  (void)osManager.SaveJSONToFile(statusFile, status);
}

std::unique_ptr<AnyRoute> NewAnyRoute(OS& os) { return std::make_unique<AnyRoute>(os); }

}  // namespace vanectl
