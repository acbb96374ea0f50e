// The wizard's location: picked by the user from the numbered, paged list.
#pragma once

#include "api/records.hpp"
#include "common/error.hpp"
#include "frontend/session.hpp"

namespace vanectl {

// Asks until one of the numbers shown is given; the list is fetched and
// shown anew for every answer that is not. Fails when no answer can ever be
// valid: an empty list, or standard input at its end.
Result<Cluster> ChooseLocation(Session& session);

}  // namespace vanectl
