#include "vpn/location_filter.hpp"

#include <deque>

namespace vanectl {

RecordList<Cluster> FilterLocations(RecordList<Cluster> clusters, const AnyRouteStatus& fallback) {
  if (!fallback.on) return clusters;
  std::erase_if(clusters, [](const Cluster& cluster) { return !cluster.unrestricted.present; });
  return clusters;
}

}  // namespace vanectl
