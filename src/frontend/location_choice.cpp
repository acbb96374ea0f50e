#include "frontend/location_choice.hpp"

#include <optional>

#include "common/text.hpp"
#include "frontend/answers.hpp"
#include "frontend/location_list.hpp"
#include "vpn/location_filter.hpp"
#include "vpn/location_match.hpp"

namespace vanectl {

namespace {

// MultiHop locations cannot be reached through a discovered address.
Result<LocationList> ListToFetch(Session& session, LocationSource list) {
  if (list != LocationSource::MultiHopList) return LocationList::Ordinary;
  if (!session.api.Fallback().on) return LocationList::MultiHop;
  session.console.PrintLine("No MultiHop servers are currently available. (Press ENTER to continue)");
  if (auto read = ReadAnswer(session.console, kMultiHopNoticeQuestion); !read) return std::unexpected(read.error());
  return LocationList::Ordinary;
}

// Named on the command line, a MultiHop location while the fallback is on
// is looked for among the ordinary ones, after the notice: nobody is there
// to press Enter.
LocationList NamedListToFetch(Session& session, LocationSource list) {
  if (list != LocationSource::MultiHopList) return LocationList::Ordinary;
  if (!session.api.Fallback().on) return LocationList::MultiHop;
  session.console.PrintLine("No MultiHop servers are currently available.");
  return LocationList::Ordinary;
}

Error NoSuchLocation(std::string_view name, LocationMatchFailure failure) {
  const std::string shown = "\"" + Printable(name) + "\"";
  if (failure == LocationMatchFailure::Ambiguous) {
    return Error(shown + " names several locations: give one's id, as vanectl locations lists them", ErrorKind::Usage);
  }
  return Error("No location is named " + shown + ": vanectl locations lists them", ErrorKind::Usage);
}

Error NoLocationChosen(const Console& console) {
  if (!console.IsTerminal()) return Unanswered(kLocationQuestion);
  return Error("No location was chosen: the input has ended", ErrorKind::TextShown);
}

// One round of the choice; none when the answer was not one of the numbers
// shown, so the round starts over.
Result<std::optional<Location>> ChooseOnce(Session& session, LocationSource list) {
  Console& console = session.console;
  auto toFetch = ListToFetch(session, list);
  if (!toFetch) return std::unexpected(toFetch.error());
  auto offered = OfferedLocations(session, *toFetch);
  if (!offered) return std::unexpected(offered.error());
  RecordList<Location> locations = std::move(*offered);
  if (locations.empty()) {
    return Fail("No locations are available at the moment, please try again later", ErrorKind::TextShown);
  }

  const int rows = console.ClearScreen();
  console.PrintLine("");
  if (auto shown = ShowLocationList(console, locations, rows); !shown) return std::unexpected(shown.error());
  console.PrintLine("Enter a number to select the location");

  auto answer = console.ReadInt();
  if (!answer && answer.error() == IntReadFailure::EndOfInput) return std::unexpected(NoLocationChosen(console));
  if (!answer || *answer < 0 || static_cast<std::size_t>(*answer) >= locations.size()) return std::nullopt;
  return std::move(locations[static_cast<std::size_t>(*answer)]);
}

}  // namespace

Result<Location> FindLocation(Session& session, LocationSource list, std::string_view name) {
  auto offered = OfferedLocations(session, NamedListToFetch(session, list));
  if (!offered) return std::unexpected(offered.error());
  auto found = FindNamedLocation(*offered, name);
  if (!found) return std::unexpected(NoSuchLocation(name, found.error()));
  return std::move((*offered)[*found]);
}

Result<RecordList<Location>> OfferedLocations(Session& session, LocationList list) {
  auto fetched = session.api.GetLocations(list);
  if (!fetched) return std::unexpected(fetched.error());
  return FilterLocations(std::move(*fetched), session.api.Fallback());
}

Result<Location> ChooseLocation(Session& session, LocationSource list) {
  for (;;) {
    auto chosen = ChooseOnce(session, list);
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen) return std::move(**chosen);
  }
}

}  // namespace vanectl
