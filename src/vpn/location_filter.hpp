// Which locations a run can offer.
#pragma once

#include "api/api_fallback.hpp"
#include "api/records.hpp"

namespace vanectl {

// While the fallback is on, only the locations marked unrestricted remain:
// the others cannot be reached from a restricted network.
RecordList<Location> FilterLocations(RecordList<Location> locations, const ApiFallback& fallback);

}  // namespace vanectl
