// The wizard's location: picked by the user from the numbered, paged list.
#pragma once

#include "api/records.hpp"
#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Where the connection wizard takes its location from.
enum class LocationSource { List, MultiHopList, Suggestion };

// Asks until one of the numbers shown is given; the list is fetched and
// shown anew for every answer that is not. Fails when no answer can ever be
// valid: an empty list, or standard input at its end.
// From the ordinary list, or the MultiHop one. MultiHop locations are
// offered only while the run is on the service's own address; otherwise the
// ordinary list stands in, after a notice.
Result<Location> ChooseLocation(Session& session, LocationSource list);

// The location `name` names (see FindNamedLocation) among those a choice
// from `list` would show. Nothing is asked; a name that names no location,
// or several, ends the run before anything is downloaded.
Result<Location> FindLocation(Session& session, LocationSource list, std::string_view name);

// The locations a run offers from `list`: the service's, filtered while the
// fallback is on.
Result<RecordList<Location>> OfferedLocations(Session& session, LocationList list);

}  // namespace vanectl
