// Which locations a run can offer.
#pragma once

#include "api/anyroute.hpp"
#include "api/records.hpp"

namespace vanectl {

// While the fallback is on, only the locations marked unrestricted remain:
// the others cannot be reached from a restricted network.
RecordList<Cluster> FilterLocations(RecordList<Cluster> clusters, const AnyRouteStatus& fallback);

}  // namespace vanectl
