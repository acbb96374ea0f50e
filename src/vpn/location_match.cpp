/*
 * Turns a typed name into an index by up to three passes over the list, one for each step. A later
 * pass runs only when the earlier ones found nothing. The index holds only for the list as it was
 * given.
 */
#include "vpn/location_match.hpp"

#include <array>
#include <optional>
#include <string>

#include "common/text.hpp"

namespace vanectl {

namespace {

enum class Step { Name, CountryCode, City };

bool Answers(const Location& location, Step step, const std::string& lowered) {
  switch (step) {
    case Step::Name: return ToLower(location.id) == lowered || ToLower(location.connectionName) == lowered;
    case Step::CountryCode: return ToLower(location.countryCode) == lowered;
    case Step::City: return ToLower(location.city) == lowered;
  }
  return false;
}

}  // namespace

std::expected<std::size_t, LocationMatchFailure> FindNamedLocation(const RecordList<Location>& locations,
                                                                   std::string_view name) {
  const std::string lowered = ToLower(name);
  // An empty name would otherwise equal any field left empty, such as a city.
  if (lowered.empty()) return std::unexpected(LocationMatchFailure::Unknown);
  // The order here is the precedence: "DE" takes a location with the id "de" before any location
  // whose country code is DE.
  for (const Step step : std::array{Step::Name, Step::CountryCode, Step::City}) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < locations.size(); ++i) {
      if (!Answers(locations[i], step, lowered)) continue;
      // A country's first location is the one meant; two of anything else
      // leave the choice open.
      if (step == Step::CountryCode) return i;
      // A second match ends the whole search, and later steps are not tried.
      if (found) return std::unexpected(LocationMatchFailure::Ambiguous);
      found = i;
    }
    if (found) return *found;
  }
  return std::unexpected(LocationMatchFailure::Unknown);
}

}  // namespace vanectl
