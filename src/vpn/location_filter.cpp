/*
 * Drops the locations without the unrestricted mark while the fallback is on; the rest keep their
 * order.
 */
#include "vpn/location_filter.hpp"

#include <deque>

namespace vanectl {

RecordList<Location> FilterLocations(RecordList<Location> locations, const ApiFallback& fallback) {
  if (!fallback.on) return locations;
  std::erase_if(locations, [](const Location& location) { return !location.unrestricted.present; });
  return locations;
}

}  // namespace vanectl
