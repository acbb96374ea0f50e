// Turns the published reverse name of the lookup address into the
// discovered API base URL.
#pragma once

#include <string>
#include <string_view>

#include "api/cypher.hpp"
#include "common/error.hpp"

namespace vanectl {

// Every run of digits in the name, joined in order, decoded by the digit
// table; the leftmost region token (letters, hyphen, letters, the second
// word as long as possible) through the region table. The region is looked
// up first, so an unknown region never reaches the decoder. A name whose
// digits decode to nothing (none at all) is an error.
Result<std::string> DiscoveredBaseUrl(const Cypher& cypher, std::string_view name);

}  // namespace vanectl
