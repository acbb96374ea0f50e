#include "api/api_fallback.hpp"

#include <sys/stat.h>

#include "common/constants.hpp"
#include "common/json_file.hpp"

namespace vanectl {

ApiFallback LoadApiFallback(const DataDirectory& dataDirectory) {
  // Normally exists already; a failure shows only as a failed save later.
  ::mkdir(dataDirectory.ConnectivityDirectory().c_str(), constants::kDataDirMode);
  ApiFallback state;
  (void)ReadJsonRecord(dataDirectory.ApiFallbackFile(), state);
  return state;
}

Status SaveApiFallback(const DataDirectory& dataDirectory, ApiFallback state) {
  if (!state.restricted) state.on = false;
  return SaveJsonRecord(dataDirectory.ApiFallbackFile(), state);
}

}  // namespace vanectl
