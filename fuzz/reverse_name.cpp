// The published reverse name of the lookup address, turned into the API
// address that discovery moves to.
// Property: every address returned is an https:// URL whose host is built
// from the tables alone: "api.", then a non-empty name of characters that
// the digit table gives, then the suffix that the region table gives for the
// first region token of the name.
#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "api/cypher.hpp"
#include "api/discovered_url.hpp"
#include "support/harness.hpp"

namespace vanectl::fuzzing {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first run of letters with "-" and more letters after it, taken whole.
std::optional<std::string_view> FirstRegionToken(std::string_view name) {
  for (std::size_t start = 0; start < name.size();) {
    if (!IsLetter(name[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < name.size() && IsLetter(name[end])) ++end;
    if (end + 1 < name.size() && name[end] == '-' && IsLetter(name[end + 1])) {
      std::size_t second = end + 1;
      while (second < name.size() && IsLetter(name[second])) ++second;
      return name.substr(start, second - start);
    }
    start = end;
  }
  return std::nullopt;
}

// Every character that a code of one or two digits decodes to.
std::set<char> DecodedCharacters(const Cypher& cypher) {
  std::set<char> characters;
  for (int code = 0; code < 100; ++code) {
    for (const std::string& digits : {std::to_string(code), std::to_string(code % 10)}) {
      if (auto text = cypher.DecodeDigits(digits)) characters.insert(text->begin(), text->end());
    }
  }
  return characters;
}

}  // namespace
}  // namespace vanectl::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanectl;
  using namespace vanectl::fuzzing;
  static const Cypher cypher = LoadCypher();
  static const std::set<char> decodable = DecodedCharacters(cypher);
  const std::string_view name = AsText(data, size);
  const auto url = DiscoveredBaseUrl(cypher, name);
  if (!url) return 0;
  constexpr std::string_view kPrefix = "https://api.";
  Require(url->starts_with(kPrefix), "the address is an https URL of an api. host");
  const auto token = FirstRegionToken(name);
  Require(token.has_value(), "a name without a region token gives no address");
  const auto suffix = cypher.RegionSuffix(*token);
  Require(suffix.has_value(), "the region token is one of the table's");
  const std::string ending = "." + *suffix;
  Require(url->ends_with(ending), "the host ends with the suffix of the name's first region token");
  Require(url->size() > kPrefix.size() + ending.size(), "the host has a coded name");
  const std::string_view coded =
      std::string_view(*url).substr(kPrefix.size(), url->size() - kPrefix.size() - ending.size());
  Require(std::ranges::all_of(coded, [](char c) { return decodable.contains(c); }),
          "the coded name holds only characters the digit table gives");
  return 0;
}
