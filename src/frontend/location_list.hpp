// The numbered location list, paged by the terminal's row count.
#pragma once

#include <cstddef>

#include "api/records.hpp"
#include "common/error.hpp"
#include "host/console.hpp"

namespace vanectl {

// Output of a location list gathered before one write: few writes for a
// long list, and little held however long its lines are.
inline constexpr std::size_t kOutputBatchBytes = std::size_t{64} * 1024;

// Prints "<number> <Country> <Location>" per location. Before a location
// whose running count reaches `rows`, it asks "press enter for next page"
// and waits for a line, so with R rows the first page shows R-1 locations
// and later pages R; with a row count of 1 or less every location waits.
// Fails when standard input, no terminal, ends at such a wait.
Status ShowLocationList(Console& console, const RecordList<Location>& locations, int rows);

}  // namespace vanectl
