#include "vpn/location_match.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vanectl {
namespace {

Location Place(std::string id, std::string connectionName, std::string countryCode, std::string city) {
  return {.connectionName = std::move(connectionName),
          .country = "",
          .countryCode = std::move(countryCode),
          .id = std::move(id),
          .city = std::move(city),
          .transitLocation = nullptr,
          .unrestricted = {}};
}

// The service's order: two German locations, Frankfurt before Berlin; a
// second Frankfurt elsewhere; a location whose id is another's country code.
RecordList<Location> Locations() {
  return {Place("de-fra", "DE-Frankfurt", "DE", "Frankfurt"),
          Place("de-ber", "de-berlin", "DE", "Berlin"),
          Place("us-fra", "us-frankfort", "US", "Frankfurt"),
          Place("nl", "nl-ams", "NL", "Amsterdam"),
          Place("x-1", "shared", "JP", "Tokyo"),
          Place("x-2", "shared", "JP", "Osaka")};
}

struct MatchCase {
  const char* name;
  std::expected<std::size_t, LocationMatchFailure> found;
};

TEST(FindNamedLocation, IdOrNameThenCountryCodeThenCity) {
  const MatchCase cases[] = {
      {"de-ber", 1},                                                    // an id
      {"DE-BER", 1},                                                    // letter case ignored
      {"de-frankfurt", 0},                                              // a connection name
      {"de", 0},                                                        // a country code: its first location
      {"nl", 3},                                                        // an id before a country code
      {"berlin", 1},                                                    // a city
      {"AMSTERDAM", 3},                                                 //
      {"Frankfurt", std::unexpected(LocationMatchFailure::Ambiguous)},  // two cities of the name
      {"shared", std::unexpected(LocationMatchFailure::Ambiguous)},     // two connection names
      {"fr", std::unexpected(LocationMatchFailure::Unknown)},           // no prefixes
      {"", std::unexpected(LocationMatchFailure::Unknown)},
      {"de\n", std::unexpected(LocationMatchFailure::Unknown)},
  };
  const RecordList<Location> locations = Locations();
  for (const MatchCase& c : cases) EXPECT_EQ(FindNamedLocation(locations, c.name), c.found) << c.name;
}

TEST(FindNamedLocation, NothingInAnEmptyList) {
  EXPECT_EQ(FindNamedLocation({}, "de"), std::unexpected(LocationMatchFailure::Unknown));
}

}  // namespace
}  // namespace vanectl
