// A location named on the command line rather than picked from the list.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "api/records.hpp"

namespace vanectl {

enum class LocationMatchFailure { Unknown, Ambiguous };

// Where in `locations` the location `name` stands. Letter case is ignored
// throughout: a location's id or connection name first; else a country
// code, which takes the first location of that country in the service's
// order; else a city. A name that two locations answer to at the same
// step is ambiguous; an empty one names nothing.
std::expected<std::size_t, LocationMatchFailure> FindNamedLocation(const RecordList<Location>& locations,
                                                                   std::string_view name);

}  // namespace vanectl
