#include "api/anyroute.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/json_file.hpp"

namespace vanectl {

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
