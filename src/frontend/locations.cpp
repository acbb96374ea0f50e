// `locations`: the locations the wizard would offer, for people and, with
// --json, for programs. Nothing is asked and nothing stored.
#include <string>
#include <tuple>

#include "common/json_codec.hpp"
#include "common/text.hpp"
#include "frontend/command_table.hpp"
#include "frontend/commands.hpp"
#include "frontend/location_choice.hpp"
#include "frontend/location_list.hpp"

namespace vanectl {

namespace {

// A location as `locations --json` lists it, under the service's own keys.
struct ListedLocation {
  std::string id;
  std::string connectionName;
  std::string country;
  std::string countryCode;
  std::string location;
};

}  // namespace

template <>
inline constexpr auto kJsonFields<ListedLocation> = std::tuple{
    JsonField{"id", &ListedLocation::id},
    JsonField{"connectionName", &ListedLocation::connectionName},
    JsonField{"country", &ListedLocation::country},
    JsonField{"countryCode", &ListedLocation::countryCode},
    JsonField{"location", &ListedLocation::location},
};

namespace {

std::string JsonLine(const Location& location) {
  return EncodeJsonText(ListedLocation{.id = location.id,
                                       .connectionName = location.connectionName,
                                       .country = location.country,
                                       .countryCode = location.countryCode,
                                       .location = location.city});
}

// The id first, as `connect` takes it, then where the location is.
// The service's words shown safely on a terminal.
std::string TextLine(const Location& location) {
  return Printable(location.id + " " + location.countryCode + " " + location.country + " " + location.city);
}

// One location per line, or one JSON array.
void PrintLocations(Console& console, const RecordList<Location>& locations, bool json) {
  std::string batch = json ? "[" : "";
  for (std::size_t i = 0; i < locations.size(); ++i) {
    if (json && i > 0) batch += ',';
    batch += json ? JsonLine(locations[i]) : TextLine(locations[i]) + "\n";
    if (batch.size() >= kOutputBatchBytes) {
      console.Print(batch);
      batch.clear();
    }
  }
  console.Print(json ? batch + "]\n" : batch);
}

}  // namespace

CommandResult ListLocations(Session& session) {
  if (!session.api.AreTokensSet()) return Fail("Not signed in: sign in first with vanectl login", ErrorKind::Usage);
  auto offered = OfferedLocations(session, LocationList::Ordinary);
  if (!offered) return std::unexpected(offered.error());
  PrintLocations(session.console, *offered, session.arguments.Has(kJsonOption));
  return ExitCode::Success;
}

}  // namespace vanectl
